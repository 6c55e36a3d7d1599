// The 32 text slots, the read-text bitmap and the shared HiDPI scale state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/gaiji_manager.hpp"
#include "text/glyph_cache.hpp"
#include "text/font_enumerator.hpp"
#include "files/read_text_table.hpp"
#include "files/snapshot_codec.hpp"
#include "text/text_item.hpp"
#include "text_codec/text_codec.hpp"
#include "base/result.hpp"

namespace zantho {

// What an upload of a text slot yields for its picture slot.
struct TextSlotRasterUnchanged {
  bool operator==(const TextSlotRasterUnchanged&) const = default;
};
struct TextSlotRasterClear {
  bool operator==(const TextSlotRasterClear&) const = default;
};
struct TextSlotRasterImage {
  uint32_t raster_width = 0;
  uint32_t raster_height = 0;
  int32_t slot_width = 0;
  int32_t slot_height = 0;
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  float scale = 1.0f;
  bool complete = false;
  bool operator==(const TextSlotRasterImage&) const = default;
};
using TextSlotRaster = std::variant<TextSlotRasterUnchanged, TextSlotRasterClear, TextSlotRasterImage>;

// A slot as a save stores it: its stored fields alone.
using TextItemSnapshotV1 = TextItemStored;

struct TextManagerSnapshotV1 {
  std::vector<TextItemSnapshotV1> items;
  ReadTextTable readed_text;
  bool operator==(const TextManagerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(items, readed_text)
};

class TextManager {
 public:
  static constexpr size_t kSlotCount = 32;
  static constexpr size_t kReadTextWords = 0x40000;
  // A raster larger than this many pixels (128 MiB of RGBA) is refused: a slot of
  // 65535 x 65535 logical pixels must not try to allocate gigabytes.
  static constexpr uint64_t kMaxRasterPixels = uint64_t{1} << 25;
  // Longest text a print accepts, in bytes of the game's own encoding (exclusive).
  static constexpr size_t kMaxPrintBytes = 512;

  TextManager();

  std::vector<TextItem> items;
  ReadTextTable readed_text;

  float render_scale() const { return render_scale_; }
  float effective_scale() const { return effective_scale_; }
  bool hidpi_enabled() const { return hidpi_enabled_; }

  void set_text_buff(size_t slot, int32_t w, int32_t h);
  void set_text_clear(size_t slot);
  void set_text_speed(size_t slot, int32_t speed);
  void set_text_suspend_chr(size_t slot, std::string_view text);
  void set_render_scale(float scale);
  void set_hidpi_enabled(bool on);

  // Advances every slot's reveal by the frame's milliseconds. click is the frame's
  // left-button press; it releases click waits.
  void tick(uint32_t delta_ms, int32_t default_speed, bool click);
  // Shows every active slot completely, passing every wait (a skipping frame).
  void skip_all();
  std::vector<uint32_t> collect_completed_sync_print_waiters();

  // After a load: the print waits the slots held belong to threads the load
  // replaced, so they are dropped. A save does not record which slot a waiting
  // thread printed into, so each thread the load brought back waiting for its
  // text waits until every slot whose reveal the save left unfinished has
  // finished. Returns the threads that need not wait at all (no slot is
  // unfinished); the others come back from collect_completed_sync_print_waiters.
  std::vector<uint32_t> restart_print_waits(std::vector<uint32_t> waiting_threads);
  // A thread that is started again or ends no longer waits; thread 0 starting
  // or ending resets every thread, so 0 forgets them all.
  void forget_restored_waiter(uint32_t thread);

  // Lays out and draws the slot when needed; see TextSlotRaster.
  Result<TextSlotRaster> rasterize_slot_if_needed(uint32_t slot, const FontEnumerator& fonts,
                                                  const GaijiManager& gaiji, bool force);
  // The caller's half of an upload: the pixels to load into the picture slot. A complete
  // raster takes the slot's visible buffer (and, when the reveal is finished, drops the
  // full raster); an incomplete one copies it.
  std::vector<uint8_t> take_raster_pixels(uint32_t slot, const TextSlotRasterImage& image);

  TextManagerSnapshotV1 capture_snapshot_v1() const;
  // Whether apply_snapshot_v1 takes the snapshot: exactly 32 valid slots. A caller that
  // restores several parts together checks first and then applies in place.
  static Status validate_snapshot_v1(const TextManagerSnapshotV1& snapshot);
  // Refuses (and changes nothing) a snapshot that validate_snapshot_v1 refuses; once
  // that passed, it cannot fail.
  Status apply_snapshot_v1(const TextManagerSnapshotV1& snapshot);

  // The read-text bitmap, indexed only within its size: out-of-range numbers read as
  // unread and are not marked.
  bool is_text_read(uint32_t n) const;
  // Marks text n read; returns true when it had not been read before (false out of range).
  bool mark_text_read(uint32_t n);

 private:
  void apply_scale_to_slot(TextItem& item, float target);

  // The threads a load left waiting (restart_print_waits) and, one bit per
  // slot, the reveals they wait for.
  std::vector<uint32_t> restored_waiters_;
  uint32_t restored_unfinished_ = 0;

  float render_scale_ = 1.0f;
  float effective_scale_ = 1.0f;
  bool hidpi_enabled_ = true;
  // The last layout raster that was cropped and dropped, kept for the next
  // layout: a fresh multi-megabyte buffer per slot costs more in page faults
  // than drawing the text does.
  // It is all zero but for spare_written_, the part its layout drew.
  std::vector<uint8_t> spare_raster_;
  uint32_t spare_width_ = 0;
  RectI32 spare_written_;
  GlyphCache glyphs_;
};

// The byte length of a UTF-8 text once converted to the game's encoding, which is what
// the print limit is measured in.
size_t game_text_length(Nls nls, std::string_view utf8_text);

}  // namespace zantho
