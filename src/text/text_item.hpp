// One text slot: its stored settings and reveal state, and the runtime raster state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/snapshot_codec.hpp"
#include "pictures/color_item.hpp"
#include "text/font_enumerator.hpp"
#include "text/markup.hpp"
#include "text/rect.hpp"

namespace zantho {

struct RevealQueueItem {
  RectI32 rect;
  int32_t units = 0;
};

// A reveal wait met in the text: the unit it stands at and its value (-1 click, > 0 ms).
using WaitPoint = std::pair<uint64_t, int32_t>;

// The fields of a slot that a save keeps, in the order of the stored record.
struct TextItemStored {
  int16_t offset_x = 0;
  int16_t offset_y = 0;
  std::u32string line_head_forbidden_chars;
  std::string text_content;
  std::string content_text;
  int32_t text_font_idx1 = 0;
  int32_t text_font_idx2 = 0;
  uint8_t text_size1 = 0;
  uint8_t text_size2 = 0;
  uint8_t outline_size1 = 0;
  uint8_t outline_size2 = 0;
  uint8_t shadow_distance = 0;
  ColorItem color1;
  ColorItem color2;
  ColorItem color3;
  uint8_t special_unit_mode = 0;
  uint8_t ruby_text_mode = 0;
  uint8_t wait_control_mode = 0;
  int16_t line_gap_y = 0;
  int16_t main_gap_x = 0;
  uint16_t line_start_x = 0;
  uint16_t wrap_reserve_right = 0;
  int16_t ruby_extra_y = 0;
  int16_t ruby_gap_x = 0;
  uint8_t skip_mode = 0;
  bool is_suspended = false;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t w = 0;
  uint16_t h = 0;
  int32_t speed = 0;
  bool loaded = false;
  std::vector<uint8_t> pixel_buffer;  // the visible RGBA buffer; a saved record holds it empty
  bool dirty = false;
  uint32_t elapsed = 0;
  uint64_t total_chars = 0;
  uint64_t visible_chars = 0;
  std::vector<WaitPoint> wait_points;
  uint64_t next_wait_index = 0;
  uint32_t pending_wait_ms = 0;
  bool pending_special_wait = false;
  bool operator==(const TextItemStored&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(offset_x, offset_y, line_head_forbidden_chars, text_content, content_text, text_font_idx1,
                         text_font_idx2, text_size1, text_size2, outline_size1, outline_size2, shadow_distance,
                         color1, color2, color3, special_unit_mode, ruby_text_mode, wait_control_mode, line_gap_y,
                         main_gap_x, line_start_x, wrap_reserve_right, ruby_extra_y, ruby_gap_x, skip_mode,
                         is_suspended, x, y, w, h, speed, loaded, pixel_buffer, dirty, elapsed, total_chars,
                         visible_chars, wait_points, next_wait_index, pending_wait_ms, pending_special_wait)
};

struct TextItem : TextItemStored {
  // Runtime state, never stored.
  std::vector<FontItem> tokens;
  std::vector<uint8_t> full_raster;
  std::vector<RevealQueueItem> reveal_queue;
  std::optional<uint32_t> print_waiter;
  bool sync_print = false;
  int64_t reveal_accumulator_us = 0;
  uint64_t applied_units = 0;
  float scale = 1.0f;
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  uint32_t raster_width = 0;
  uint32_t raster_height = 0;
  bool needs_reraster = false;

  // Replaces the text and its tokens and restarts the reveal.
  void parse_content_text(std::string_view text);
  // Empties both buffers and the reveal records; zeroes applied units, crop and raster size.
  void invalidate_raster();
  // Copies the columns of the units between the applied count and visible_chars.
  void apply_reveal_delta_to_current_target();
  // Every unit shown and no wait pending.
  bool reveal_finished() const;

  // The scale the raster is drawn at: the slot scale, capped so the larger side of the
  // slot stays within 4096 raster pixels, never below 1.
  float capped_scale() const;
  uint32_t raster_w_at(float c) const;
  uint32_t raster_h_at(float c) const;

  // Line-break test for an item of advance a starting at pen_x.
  bool should_wrap_before_item(int64_t pen_x, bool line_not_empty, int64_t advance,
                               std::optional<char32_t> ch) const;

  // Glyph drawing into a straight-alpha RGBA raster.
  static void draw_glyph_mask(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h, int32_t x,
                              int32_t y, const uint8_t* mask, uint64_t mask_w, uint64_t mask_h, ColorItem colour);
  static void draw_char(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h,
                        const FontFallbackSet& fonts, int32_t pen_x, int32_t baseline, char32_t character,
                        float size, ColorItem glyph, uint8_t o, ColorItem outline, uint8_t d, ColorItem shadow);
  static RectI32 char_draw_bounds(const FontFallbackSet& fonts, int32_t pen_x, int32_t baseline, char32_t character,
                                  uint8_t o, uint8_t d, float size);
  // The same two with the glyph already measured (mask included for drawing).
  static void draw_measured_glyph(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h,
                                  const GlyphMetrics& g, int32_t pen_x, int32_t baseline, ColorItem glyph, uint8_t o,
                                  ColorItem outline, uint8_t d, ColorItem shadow);
  static RectI32 measured_glyph_bounds(const GlyphMetrics& g, int32_t pen_x, int32_t baseline, uint8_t o, uint8_t d);
  // The glyph pixel size for text of size S with outline o and shadow d.
  static float glyph_px(float size, uint8_t o, uint8_t d);
};

// The characters that never begin a line.
bool is_builtin_line_head_forbidden(char32_t c);

}  // namespace zantho
