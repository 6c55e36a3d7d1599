// Parts pictures: up to 64 multi-entry pictures (mouth or eye states and the
// like) whose entries are drawn into a picture slot, at once or when one of 8
// timers runs out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/game_files.hpp"
#include "files/snapshot_codec.hpp"
#include "pictures/picture_file.hpp"
#include "base/result.hpp"

namespace zantho {

inline constexpr size_t kPartsItemCount = 64;
inline constexpr size_t kPartsMotionSlots = 8;

struct PartsItemSnapshotV1 {
  int16_t prim_id = 0;
  uint8_t r_value = 0, g_value = 0, b_value = 0;
  bool running = false;
  std::string texture_name;
  bool loaded = false;
  bool operator==(const PartsItemSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(prim_id, r_value, g_value, b_value, running, texture_name, loaded)
};

struct PartsMotionSnapshotV1 {
  bool running = false;
  uint8_t parts_id = 0;
  uint8_t entry_id = 0;
  uint8_t id = 0;
  uint32_t elapsed = 0;
  uint32_t duration = 0;
  bool operator==(const PartsMotionSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(running, parts_id, entry_id, id, elapsed, duration)
};

struct PartsManagerSnapshotV1 {
  std::vector<PartsItemSnapshotV1> items;
  std::vector<PartsMotionSnapshotV1> motions;
  std::vector<uint8_t> free_ids;
  uint8_t free_top = 0;
  bool operator==(const PartsManagerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(items, motions, free_ids, free_top)
};

struct PartsItem {
  NvsgTexture picture;  // entries in the file's BGRA order
  std::string texture_name;
  int16_t prim_id = 0;  // destination picture slot
  uint8_t r_value = 0, g_value = 0, b_value = 0;
  bool running = false;  // while set, the item's parts motion is held
  bool loaded = false;

  // Accepts only multi-entry 32-bit pictures; on error the item is unchanged.
  // A picture wider or taller than `max_side` (when not 0) is refused before unpacking.
  Status load_texture(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side = 0);
  // Drops the entries; the name, destination and tone stay.
  void clear();
  // Tones every entry in place (tones compound) and records the values.
  void color_tone(int32_t r, int32_t g, int32_t b);
};

using PartsMotionSlot = PartsMotionSnapshotV1;

class PartsManager {
 public:
  PartsManager();

  std::vector<PartsItem> items;
  std::vector<PartsMotionSlot> motions;
  std::vector<uint8_t> free_ids;
  uint8_t free_top = 0;

  // Restarts the item's motion; with every slot busy nothing starts.
  void set_motion(uint8_t parts_id, uint8_t entry_id, uint32_t duration);
  // Stops the first running motion of the item.
  void stop_motion(uint8_t parts_id);
  bool motion_running(uint8_t parts_id) const;
  // Advances the timers; appends (parts_id, entry_id) of every motion that finished.
  void tick_motions(uint32_t delta_ms, std::vector<std::pair<uint8_t, uint8_t>>& finished);

  PartsManagerSnapshotV1 capture_snapshot_v1() const;
  // Builds the whole restored state first: a snapshot whose counts, ids or free
  // list are out of range, or a picture that does not decode, is refused with
  // nothing changed. A picture file that cannot be read leaves its item empty,
  // with a warning.
  // Parts pictures wider or taller than `max_side` (when not 0) refuse the snapshot.
  Status apply_snapshot_v1(const PartsManagerSnapshotV1& snapshot, const GameFileReader& files, uint32_t max_side = 0);
  static Result<PartsManager> from_snapshot_v1(const PartsManagerSnapshotV1& snapshot, const GameFileReader& files,
                                               uint32_t max_side = 0);

 private:
  void release(uint8_t slot);
};

}  // namespace zantho
