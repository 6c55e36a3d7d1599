// Laying out a slot's tokens into lines and drawing them into the slot's raster.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "text/text_manager.hpp"
#include "base/utf8.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// Target tag passed to ZLOG_ERROR when a slot's raster is too large to draw.
constexpr const char* kTarget = "zantho::text::layout";

// Maps NaN to 0 and saturates to the int32 range before casting, so the cast never sees an
// out-of-range value; 3e9 becomes 2147483647.
int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, double{std::numeric_limits<int32_t>::min()},
                                         double{std::numeric_limits<int32_t>::max()}));
}
// Nearest integer, halves away from zero.
int32_t near(float v) { return to_i32(std::round(static_cast<double>(v))); }
// Rounds up, so a 7.2-pixel advance becomes 8 and pens never fall short of a glyph's width.
int32_t ceil_i32(float v) { return to_i32(std::ceil(static_cast<double>(v))); }

// Code points checked by is_builtin_line_head_forbidden; should_wrap_before_item lets them run
// past the reserved right margin up to the slot's full width.
constexpr char32_t kBuiltinForbidden[] = {
    0x0021, 0x0029, 0x003F, 0x005D, 0x007D, 0x00BB, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F,
    0x3011, 0x3015, 0x3017, 0x3019, 0x301B, 0x301C, 0x303B, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
    0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E, 0x30A0, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3,
    0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFE42, 0xFE44, 0xFF01,
    0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF60,
};
// Pins the entry count so that adding or dropping an entry without updating this line fails to
// compile.
static_assert(std::size(kBuiltinForbidden) == 61);

// Everything fixed at the start of one layout.
struct Layout {
  // Holds references to the item, gaiji table and glyph cache, so all three must outlive the
  // Layout; the two fallback sets are taken by value and moved in.
  Layout(TextItem& item, const GaijiManager& g, GlyphCache& cache, FontFallbackSet main, FontFallbackSet ruby)
      : it(item), gaiji(g), glyphs(cache), set1(std::move(main)), set2(std::move(ruby)) {}

  TextItem& it;
  const GaijiManager& gaiji;
  GlyphCache& glyphs;
  FontFallbackSet set1, set2;
  // c, rw, rh and the sizes, paddings and pixel sizes below are filled in by
  // rasterize_slot_if_needed after construction; these defaults hold only until then.
  float c = 1.0f;
  uint32_t rw = 0, rh = 0;
  // Main and ruby text sizes in logical pixels.
  float s1 = 16.0f, s2 = 12.0f;
  // Outline widths and shadow distance, already multiplied by c and rounded by scaled_value.
  uint8_t o1 = 0, o2 = 0, d = 0;
  // ruby_row is the height reserved above each line for ruby, and is 0 unless ruby mode is 2;
  // line_h is the logical distance from one line's top to the next.
  int64_t ruby_row = 0, line_h = 0;
  // The big_p sizes draw glyphs at raster scale. p1 and p2 use the unscaled size and only feed
  // advances, so line breaks come out the same at every scale.
  float big_p1 = 1.0f, big_p2 = 1.0f, p1 = 1.0f, p2 = 1.0f;
  // Extra advance per character that leaves room for outline and shadow.
  int32_t spacing1 = 0, spacing2 = 0;

  // RGBA bytes, rw * rh * 4, reused from the manager's spare raster when possible.
  std::vector<uint8_t> raster;
  // One reveal record per token that left ink, in drawing order.
  std::vector<RevealQueueItem> records;
  // Running sum of record units; it becomes total_chars and the position of each wait point.
  uint64_t units = 0;
  RectI32 ink_box;  // every pixel drawn lies inside it
  RectI32 written;  // likewise, kept by the drawing calls themselves
  // Logical, unscaled coordinates; they are multiplied by c only when drawing.
  int64_t pen_x = 0, top = 0;
  // A wrap is never taken before a line's first item, so an item wider than the slot goes on its
  // own line instead of wrapping forever.
  bool line_not_empty = false;

  // Uses the same cache as drawing but with the final argument false, and rounds the advance up.
  int32_t advance_at(const Font& face, char32_t ch, float px) {
    return ceil_i32(glyphs.get(face, ch, px, false).advance);
  }
  // The logical step for one main character: glyph advance at the unscaled size, plus outline
  // spacing, plus the slot's own gap.
  int32_t main_advance(char32_t ch) { return advance_at(set1.for_char(ch), ch, p1) + spacing1 + it.main_gap_x; }
  int32_t ruby_advance(char32_t ch) { return advance_at(set2.for_char(ch), ch, p2) + spacing2 + it.ruby_gap_x; }
  // Baseline in raster pixels is the scaled line top plus the ascent converted from font units.
  // With big_p 32, line_units 2048 and ascent 1638, that is ceil(25.6) = 26; a line top of 40 at c
  // = 1.5 gives 60 + 26 = 86.
  int32_t baseline(const Font& face, float big_p, int64_t line_top) const {
    const float units_per_px = big_p / static_cast<float>(face.line_units());
    return near(c * static_cast<float>(line_top)) + ceil_i32(units_per_px * static_cast<float>(face.ascent()));
  }
  // Same reset as a newline character, but leaves line_not_empty to the caller, which sets it
  // after placing the item.
  void new_line() {
    top += line_h;
    pen_x = it.line_start_x;
  }

  // Widens written by the part of bounds inside the raster, which is what the next layout zeroes.
  // Returns bounds unclamped, because add_record clamps it itself.
  RectI32 note_written(const RectI32& bounds) {
    written = RectI32::unite(
        written, RectI32::clamp_to_buffer(bounds, static_cast<int32_t>(rw), static_cast<int32_t>(rh)));
    return bounds;
  }

  // Draws one main-text character with its pen at logical x; returns its covered rectangle.
  RectI32 draw_main(char32_t ch, int64_t x, int64_t line_top) {
    // The logical pen is scaled and rounded to a raster column; the glyph is drawn at big_p1 with
    // outline o1 and shadow d.
    const int32_t px = near(c * static_cast<float>(x));
    const Font& face = set1.for_char(ch);
    const int32_t base = baseline(face, big_p1, line_top);
    const GlyphMetrics& g = glyphs.get(face, ch, big_p1, true);
    TextItem::draw_measured_glyph(raster, rw, rh, g, px, base, it.color1, o1, it.color2, d, it.color3);
    return note_written(TextItem::measured_glyph_bounds(g, px, base, o1, d));
  }
  // Same as draw_main but with the ruby font set, size and outline; the shadow distance d is
  // shared.
  RectI32 draw_ruby(char32_t ch, int64_t x, int64_t line_top) {
    const int32_t px = near(c * static_cast<float>(x));
    const Font& face = set2.for_char(ch);
    const int32_t base = baseline(face, big_p2, line_top);
    const GlyphMetrics& g = glyphs.get(face, ch, big_p2, true);
    TextItem::draw_measured_glyph(raster, rw, rh, g, px, base, it.color1, o2, it.color2, d, it.color3);
    return note_written(TextItem::measured_glyph_bounds(g, px, base, o2, d));
  }

  // One reveal record over the inked columns of rect; its units are logical columns.
  void add_record(const RectI32& rect) {
    // A rectangle wholly outside the raster adds no record and no units.
    const RectI32 r = RectI32::clamp_to_buffer(rect, static_cast<int32_t>(rw), static_cast<int32_t>(rh));
    if (r.is_empty()) return;
    ink_box = RectI32::unite(ink_box, r);
    // A column counts as inked when any row's alpha byte, the fourth of each pixel, is nonzero.
    auto column_inked = [&](int32_t col) {
      for (int32_t row = r.y; row < r.y + r.h; ++row)
        if (raster[(static_cast<size_t>(row) * rw + static_cast<size_t>(col)) * 4 + 3] != 0) return true;
      return false;
    };
    // Trims blank columns from the left; a token that inked nothing, such as a space, adds no
    // record and no units.
    int32_t first = r.x;
    while (first < r.x + r.w && !column_inked(first)) ++first;
    if (first == r.x + r.w) return;
    int32_t last = r.x + r.w - 1;
    while (last > first && !column_inked(last)) --last;
    const int32_t cols = last - first + 1;
    // Converts raster columns back to logical columns, with at least 1; 30 inked columns at c =
    // 1.5 give 20 units.
    const int32_t n = std::max(ceil_i32(static_cast<float>(cols) / c), 1);
    units += static_cast<uint64_t>(n);
    // The record covers only the trimmed columns, but the full clamped height.
    records.push_back({{first, r.y, cols, r.h}, n});
  }

  void on_char(char32_t ch) {
    // A newline draws nothing and adds no units.
    if (ch == U'\n') {
      pen_x = it.line_start_x;
      top += line_h;
      line_not_empty = false;
      return;
    }
    const int32_t a = main_advance(ch);
    // The wrap test uses the advance before drawing, so a wrapped character is drawn at the start
    // of the new line.
    if (it.should_wrap_before_item(pen_x, line_not_empty, a, ch)) new_line();
    add_record(draw_main(ch, pen_x, top));
    pen_x += a;
    line_not_empty = true;
  }

  void on_ruby(const FontItemRuby& ruby) {
    int64_t base_run = 0, ruby_run = 0;
    for (char32_t ch : ruby.base) base_run += main_advance(ch);
    for (char32_t ch : ruby.ruby) ruby_run += ruby_advance(ch);
    // In ruby mode 2 the wider of base and ruby decides wrapping; the pen still advances by the
    // base width alone.
    const int64_t a = it.ruby_text_mode == 2 ? std::max(base_run, ruby_run) : base_run;
    std::optional<char32_t> first;
    // The base's first character picks the line-head rule. An empty base passes no character, so
    // only the plain width check applies.
    if (!ruby.base.empty()) first = ruby.base.front();
    if (it.should_wrap_before_item(pen_x, line_not_empty, a, first)) new_line();
    const int64_t x0 = pen_x;
    RectI32 group;
    for (char32_t ch : ruby.base) {
      group = RectI32::unite(group, draw_main(ch, pen_x, top));
      pen_x += main_advance(ch);
    }
    if (!ruby.ruby.empty()) {
      // Centres the ruby over the base, so a wider ruby starts left of the base: base 40 and ruby
      // 60 give rx = x0 - 10. The division truncates toward zero.
      int64_t rx = x0 + (base_run - ruby_run) / 2;
      for (char32_t ch : ruby.ruby) {
        // Ruby sits ruby_row above the current line's top, in the band that line_h reserves.
        group = RectI32::unite(group, draw_ruby(ch, rx, top - ruby_row));
        rx += ruby_advance(ch);
      }
    }
    // Base and ruby share one record, so they are revealed together over one unit range.
    add_record(group);
    pen_x = x0 + base_run;
    line_not_empty = true;
  }

  // Enlarges the mask by nearest cell. Mask pixel j covers raster columns from floor(c*j) up to
  // ceil(c*(j+1)), with at least one column; at c = 1.5, j = 1 covers columns 1 and 2.
  void blit_gaiji(const GaijiAlphaMask& mask, int64_t x, int64_t line_top) {
    const int32_t x0 = near(c * static_cast<float>(mask.offset_x)) + near(c * static_cast<float>(x));
    const int32_t y0 = near(c * static_cast<float>(mask.offset_y)) + near(c * static_cast<float>(line_top));
    // A mask whose alpha buffer is shorter than width * height draws nothing.
    if (mask.alpha.size() < uint64_t{mask.width} * mask.height) return;
    for (uint32_t i = 0; i < mask.height; ++i) {
      const int32_t ya = y0 + to_i32(std::floor(double{c} * i));
      const int32_t yb = std::max(y0 + to_i32(std::ceil(double{c} * (i + 1))), ya + 1);
      for (uint32_t j = 0; j < mask.width; ++j) {
        uint8_t v = mask.alpha[static_cast<size_t>(i) * mask.width + j];
        if (v == 0) continue;
        const int32_t xa = x0 + to_i32(std::floor(double{c} * j));
        const int32_t xb = std::max(x0 + to_i32(std::ceil(double{c} * (j + 1))), xa + 1);
        const RectI32 cell = RectI32::clamp_to_buffer({xa, ya, xb - xa, yb - ya}, static_cast<int32_t>(rw),
                                                      static_cast<int32_t>(rh));
        if (cell.is_empty()) continue;
        ink_box = RectI32::unite(ink_box, cell);
        // Both boxes are updated here because this path does not go through draw_main or
        // note_written.
        written = RectI32::unite(written, cell);
        for (int32_t yy = cell.y; yy < cell.y + cell.h; ++yy)
          for (int32_t xx = cell.x; xx < cell.x + cell.w; ++xx)
            TextItem::draw_glyph_mask(raster, rw, rh, xx, yy, &v, 1, 1, it.color1);
      }
    }
  }

  void on_special(const FontItemSpecial& special) {
    // The gaiji lookup takes the main size truncated to uint8.
    const GaijiItem* g = gaiji.get(special.text, static_cast<uint8_t>(s1));
    const std::u32string chars = utf8::decode(special.text);
    int64_t unit_w = 0;
    if (g && g->picture) {
      unit_w = g->picture->width();
    } else {
      // Without a picture, the width is the special text's own character advances; each character
      // gets spacing1, and main_gap_x is added only once, for the whole unit.
      for (char32_t ch : chars) unit_w += advance_at(set1.for_char(ch), ch, p1) + spacing1;
    }
    const int64_t a = unit_w + it.main_gap_x;
    // The plain width test of should_wrap_before_item, without the line-head or reserve rules.
    if (a >= 1 && line_not_empty && it.w != 0 && pen_x + a > it.w) new_line();
    const int64_t start = pen_x;
    RectI32 rect;
    if (g && g->picture) {
      // If no mask is exported, nothing is drawn and rect stays empty, so no record is added, but
      // the pen still advances by unit_w.
      if (auto mask = g->picture->export_alpha_mask()) {
        blit_gaiji(*mask, pen_x, top);
        // Nonzero mask sizes scale to at least one pixel.
        auto scaled = [&](uint32_t v) { return v == 0 ? 0 : std::max(near(c * static_cast<float>(v)), 1); };
        rect = {near(c * static_cast<float>(mask->offset_x)) + near(c * static_cast<float>(pen_x)),
                near(c * static_cast<float>(top)) + near(c * static_cast<float>(mask->offset_y)),
                scaled(mask->width), scaled(mask->height)};
      }
    } else {
      int64_t x = pen_x;
      for (char32_t ch : chars) {
        rect = RectI32::unite(rect, draw_main(ch, x, top));
        x += advance_at(set1.for_char(ch), ch, p1) + spacing1;
      }
    }
    add_record(rect);
    // The pen moves by the same width that was used for the wrap decision.
    pen_x = start + unit_w + it.main_gap_x;
    line_not_empty = true;
  }
};

}  // namespace

// Linear search over the 61-entry table.
bool is_builtin_line_head_forbidden(char32_t c) {
  return std::find(std::begin(kBuiltinForbidden), std::end(kBuiltinForbidden), c) != std::end(kBuiltinForbidden);
}

// Never scales down: a non-finite scale or one of 1 or less gives 1. Otherwise the scale is capped
// so the larger side stays within 4096 pixels, but not below 1; for 1280x720 at scale 4, 5120 >
// 4096 gives 3.2.
float TextItem::capped_scale() const {
  const float s = scale;
  if (!std::isfinite(s) || s <= 1.0f) return 1.0f;
  const float m = static_cast<float>(std::max(w, h));
  if (s * m > 4096.0f) return std::min(s, std::max(4096.0f / m, 1.0f));
  return s;
}

// Never smaller than the logical width, even when rounding the scaled width would fall short.
uint32_t TextItem::raster_w_at(float c) const {
  return static_cast<uint32_t>(std::max<int64_t>(near(c * static_cast<float>(w)), w));
}
uint32_t TextItem::raster_h_at(float c) const {
  return static_cast<uint32_t>(std::max<int64_t>(near(c * static_cast<float>(h)), h));
}

// A zero width means no wrapping for characters. Line-head characters wrap only past the full
// width; others wrap past w minus wrap_reserve_right, and a limit that clamps to 0 disables
// wrapping. With w 600 and reserve 30, an item ending at 580 wraps unless it is a line-head
// character.
bool TextItem::should_wrap_before_item(int64_t pen_x, bool line_not_empty, int64_t advance,
                                       std::optional<char32_t> ch) const {
  if (advance < 1 || !line_not_empty) return false;
  const int64_t end = pen_x + advance;
  if (!ch) return w != 0 && end > w;
  if (w == 0) return false;
  if (is_builtin_line_head_forbidden(*ch) ||
      line_head_forbidden_chars.find(*ch) != std::u32string::npos) {
    return end > w;
  }
  const int64_t limit = std::max<int64_t>(int64_t{w} - wrap_reserve_right, 0);
  return limit != 0 && end > limit;
}

namespace {

// Resets all raster and reveal state so the slot reports nothing drawn; tokens and visible_chars
// are left as they are.
void clear_slot(TextItem& it) {
  it.pixel_buffer.clear();
  it.full_raster.clear();
  it.reveal_queue.clear();
  it.applied_units = 0;
  it.raster_width = it.raster_height = 0;
  it.crop_x = it.crop_y = 0;
  it.needs_reraster = false;
  it.dirty = false;
}

// Zero stays zero; any other value scales to between 1 and 255, so 3 at c = 1.5 becomes 5.
uint8_t scaled_value(float c, uint8_t v) {
  if (v == 0) return 0;
  return static_cast<uint8_t>(std::min(std::max(near(c * v), 1), 255));
}

}  // namespace

// Order of checks: an unknown slot, an unloaded slot or a slot with nothing changed reports
// Unchanged, and a slot with no text reports Clear. Only a reraster or an empty buffer triggers a
// new layout.
Result<TextSlotRaster> TextManager::rasterize_slot_if_needed(uint32_t slot, const FontEnumerator& fonts,
                                                             const GaijiManager& gaiji, bool force) {
  if (slot >= items.size()) return TextSlotRaster{TextSlotRasterUnchanged{}};
  TextItem& it = items[slot];
  if (!it.loaded || (!it.dirty && !it.needs_reraster && !force)) return TextSlotRaster{TextSlotRasterUnchanged{}};
  if (it.tokens.empty() && it.content_text.empty()) {
    clear_slot(it);
    return TextSlotRaster{TextSlotRasterClear{}};
  }

  if (it.needs_reraster || it.pixel_buffer.empty()) {
    glyphs_.trim();
    Layout lay(it, gaiji, glyphs_, fonts.get_font_fallback_set(it.text_font_idx1),
               fonts.get_font_fallback_set(it.text_font_idx2));
    const float c = lay.c = it.capped_scale();
    lay.rw = it.raster_w_at(c);
    lay.rh = it.raster_h_at(c);
    const uint64_t pixels = uint64_t{lay.rw} * lay.rh;
    // Keeps pixels * 4 within uint64 before any byte count is formed.
    if (pixels >= (uint64_t{1} << 62)) return Error(fmt::format("text raster size overflow: {}x{}", lay.rw, lay.rh));
    if (pixels == 0) {
      clear_slot(it);
      return TextSlotRaster{TextSlotRasterClear{}};
    }
    // An oversized raster is logged and the slot cleared, rather than returned as an error.
    if (pixels > kMaxRasterPixels) {
      ZLOG_ERROR(kTarget, "text slot {}: raster {}x{} is too large; the slot is not drawn", slot, lay.rw, lay.rh);
      clear_slot(it);
      return TextSlotRaster{TextSlotRasterClear{}};
    }
    // Zero sizes fall back to 16 for main text and 0.6 of it, at least 8, for ruby; main 20 gives
    // ruby 12, and main 10 gives ruby 8.
    lay.s1 = it.text_size1 == 0 ? 16.0f : static_cast<float>(it.text_size1);
    lay.s2 = it.text_size2 == 0 ? std::max(lay.s1 * 0.6f, 8.0f) : static_cast<float>(it.text_size2);
    lay.o1 = scaled_value(c, it.outline_size1);
    lay.o2 = scaled_value(c, it.outline_size2);
    lay.d = scaled_value(c, it.shadow_distance);
    lay.ruby_row = it.ruby_text_mode == 2 ? int64_t{near(lay.s2)} + it.ruby_extra_y : 0;
    // For example, size 24, gap 4 and ruby_row 14 give line_h 42.
    lay.line_h = int64_t{near(lay.s1)} + it.line_gap_y + lay.ruby_row;
    lay.big_p1 = TextItem::glyph_px(c * lay.s1, lay.o1, lay.d);
    lay.big_p2 = TextItem::glyph_px(c * lay.s2, lay.o2, lay.d);
    lay.p1 = TextItem::glyph_px(lay.s1, it.outline_size1, it.shadow_distance);
    lay.p2 = TextItem::glyph_px(lay.s2, it.outline_size2, it.shadow_distance);
    // ceil((shadow + 2 * outline) / 4); shadow 2 and outline 1 give (2 + 2 + 3) / 4 = 1.
    lay.spacing1 = (it.shadow_distance + 2 * it.outline_size1 + 3) / 4;
    lay.spacing2 = (it.shadow_distance + 2 * it.outline_size2 + 3) / 4;
    lay.raster = std::move(spare_raster_);
    // The spare can be reused only at the same size and width. Zeroing just the rectangle the last
    // layout drew relies on spare_written_ covering every byte it set.
    if (lay.raster.size() == pixels * 4 && spare_width_ == lay.rw) {
      // All zero but for what the last layout drew.
      const RectI32 r = spare_written_;
      for (int32_t row = r.y; row < r.y + r.h; ++row) {
        std::fill_n(lay.raster.data() + (static_cast<size_t>(row) * lay.rw + static_cast<size_t>(r.x)) * 4,
                    static_cast<size_t>(r.w) * 4, uint8_t{0});
      }
    } else {
      lay.raster.assign(pixels * 4, 0);
    }
    it.wait_points.clear();
    it.next_wait_index = 0;
    // The first line starts ruby_row lower, so its ruby band stays below y.
    lay.pen_x = std::max(it.x, it.line_start_x);
    lay.top = int64_t{it.y} + lay.ruby_row;

    const std::vector<FontItem> tokens = it.tokens;
    for (const FontItem& token : tokens) {
      if (auto* ch = std::get_if<FontItemChar>(&token)) lay.on_char(ch->ch);
      else if (auto* ruby = std::get_if<FontItemRuby>(&token)) lay.on_ruby(*ruby);
      else if (auto* special = std::get_if<FontItemSpecial>(&token)) lay.on_special(*special);
      else if (auto* wait = std::get_if<FontItemWait>(&token)) it.wait_points.emplace_back(lay.units, wait->value);
    }

    // Counted in reveal units, which are logical ink columns rather than characters.
    it.total_chars = lay.units;
    // With a reveal speed, the full raster and its records are kept, and pixel_buffer starts
    // zeroed with applied_units 0 before apply_reveal_delta_to_current_target runs.
    if (it.speed != 0) {
      it.visible_chars = std::min(it.visible_chars, lay.units);
      it.crop_x = it.crop_y = 0;
      it.raster_width = lay.rw;
      it.raster_height = lay.rh;
      it.full_raster = std::move(lay.raster);
      it.reveal_queue = std::move(lay.records);
      it.pixel_buffer.assign(it.full_raster.size(), 0);
      it.applied_units = 0;
      it.apply_reveal_delta_to_current_target();
    } else {
      it.visible_chars = lay.units;
      // Crop to the inked box plus a one-pixel margin.
      uint32_t xa = lay.rw, xb = 0, ya = lay.rh, yb = 0;
      const RectI32 box = lay.ink_box;
      for (int32_t row = box.y; row < box.y + box.h; ++row) {
        const uint8_t* p = lay.raster.data() + static_cast<size_t>(row) * lay.rw * 4;
        // A row's first inked column from the left and its last from the right; the
        // right scan stops at the columns already known to be inside.
        int32_t first = box.x;
        while (first < box.x + box.w && p[first * 4 + 3] == 0) ++first;
        if (first == box.x + box.w) continue;
        int32_t last = box.x + box.w - 1;
        // Columns up to xb are already inside the box, so scanning further left from the right
        // cannot widen it.
        const int32_t stop = std::max(first, static_cast<int32_t>(xb));
        while (last > stop && p[last * 4 + 3] == 0) --last;
        const auto y = static_cast<uint32_t>(row);
        xa = std::min(xa, static_cast<uint32_t>(first));
        xb = std::max(xb, static_cast<uint32_t>(last));
        ya = std::min(ya, y);
        yb = std::max(yb, y);
      }
      if (xa <= xb && ya <= yb) {
        // Adds one pixel on each side, clamped to the raster; ink in columns 10 to 50 of a
        // 100-wide raster gives cx 9 and cw 43.
        const uint32_t cx = xa > 0 ? xa - 1 : 0, cy = ya > 0 ? ya - 1 : 0;
        const uint32_t cw = std::min(xb + 2, lay.rw) - cx, ch = std::min(yb + 2, lay.rh) - cy;
        it.crop_x = static_cast<int32_t>(cx);
        it.crop_y = static_cast<int32_t>(cy);
        it.raster_width = cw;
        it.raster_height = ch;
        // An uncropped result is moved, which leaves lay.raster empty, so it is not kept as the
        // spare.
        if (cw == lay.rw && ch == lay.rh) {
          it.pixel_buffer = std::move(lay.raster);
        } else {
          it.pixel_buffer.resize(static_cast<size_t>(cw) * ch * 4);
          for (uint32_t row = 0; row < ch; ++row) {
            std::copy_n(lay.raster.data() + ((static_cast<size_t>(cy) + row) * lay.rw + cx) * 4, static_cast<size_t>(cw) * 4,
                        it.pixel_buffer.data() + static_cast<size_t>(row) * cw * 4);
          }
        }
      } else {
        it.pixel_buffer.clear();
        it.crop_x = it.crop_y = 0;
        it.raster_width = it.raster_height = 0;
      }
      it.full_raster.clear();
      it.reveal_queue.clear();
      it.applied_units = lay.units;
      // Keeps the raster and its drawn rectangle so the next layout of the same size clears only
      // that part.
      if (!lay.raster.empty()) {
        spare_raster_ = std::move(lay.raster);
        spare_width_ = lay.rw;
        spare_written_ = lay.written;
      }
    }
    it.needs_reraster = false;
  }

  // No pixels at all is reported as Clear, not as an error.
  if (it.pixel_buffer.empty() || it.raster_width == 0 || it.raster_height == 0) {
    it.dirty = false;
    return TextSlotRaster{TextSlotRasterClear{}};
  }
  const uint64_t expected = uint64_t{it.raster_width} * it.raster_height * 4;
  // Guards against a buffer whose size disagrees with the recorded raster size.
  if (it.pixel_buffer.size() != expected) {
    return Error(fmt::format("rasterize_slot_if_needed: invalid buffer length: got {}, expected {}",
                             it.pixel_buffer.size(), expected));
  }
  it.dirty = false;
  TextSlotRasterImage image;
  image.raster_width = it.raster_width;
  image.raster_height = it.raster_height;
  image.slot_width = it.w;
  image.slot_height = it.h;
  image.crop_x = it.crop_x;
  image.crop_y = it.crop_y;
  image.scale = it.capped_scale();
  // Complete when there is no reveal, or when the reveal has finished.
  image.complete = it.speed == 0 || it.reveal_finished();
  return TextSlotRaster{image};
}

}  // namespace zantho
