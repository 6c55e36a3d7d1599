/*
 * Drives TextManager layout and rasterisation through the text_test helpers print and raster.
 * Slots printed with a non-zero speed keep a reveal_queue with one rectangle per revealed unit,
 * and the records helper reads these to compare positions. Speed 0 instead yields a complete image
 * cropped to its ink. The tests cover line wrapping with a right reserve and line-head forbidden
 * characters, ruby rows and wide ruby, the render-scale cap, refusal of huge slots, clear and
 * unchanged results, wait points, and gaiji special units.
 */
#include <gtest/gtest.h>

#include <set>

#include "text/text_test_util.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using text_test::fonts;
using text_test::print;
using text_test::raster;

TEST(LineBreak, ForbiddenCharactersHangIntoTheReserve) {
  TextItem it;
  // ★ joins the line-head forbidden set on top of the built-in characters such as 。 and ), which
  // the cases show are forbidden without being listed here.
  it.line_head_forbidden_chars = U"★";
  // Worked from the cases with w = 200 and reserve 16: an ordinary character must end by 184 (164
  // + 20 fits, 170 + 20 = 190 wraps), while '。' may end anywhere up to w (190 fits). An item
  // without a character is measured against w only (190 + 10 = 200 fits, 191 + 10 wraps).
  struct Case {
    uint16_t w, reserve;
    int64_t pen, advance;
    bool not_empty;
    std::optional<char32_t> ch;
    bool wraps;
  } cases[] = {
      // The whole width is reserve: ordinary characters never wrap, forbidden ones past w do.
      {100, 100, 90, 20, true, U'あ', false},
      {100, 100, 90, 20, true, U'。', true},
      {100, 100, 90, 20, true, U')', true},
      {100, 100, 90, 20, true, U'★', true},
      {100, 100, 80, 20, true, U'。', false},
      // A '。' ending at 190 hangs into a 16-pixel reserve; an ordinary character wraps.
      {200, 16, 170, 20, true, U'。', false},
      {200, 16, 170, 20, true, U'あ', true},
      {200, 16, 164, 20, true, U'あ', false},
      // The first item on a line never wraps; nor does a zero advance.
      {200, 16, 500, 900, false, U'あ', false},
      {200, 16, 500, 0, true, U'あ', false},
      // Without a character only the width counts; width 0 never wraps.
      {200, 16, 190, 10, true, std::nullopt, false},
      {200, 16, 191, 10, true, std::nullopt, true},
      {0, 0, 5000, 20, true, U'あ', false},
  };
  for (const auto& c : cases) {
    it.w = c.w;
    it.wrap_reserve_right = c.reserve;
    EXPECT_EQ(it.should_wrap_before_item(c.pen, c.not_empty, c.advance, c.ch), c.wraps)
        << "w=" << c.w << " reserve=" << c.reserve << " pen=" << c.pen << " a=" << c.advance;
  }
  // The built-in check does not depend on any item's own list.
  EXPECT_TRUE(is_builtin_line_head_forbidden(U'ー'));
  EXPECT_FALSE(is_builtin_line_head_forbidden(U'あ'));
}

// The top of each reveal record, for slots printed with a non-zero speed.
std::vector<RectI32> records(const TextManager& tm, size_t slot) {
  std::vector<RectI32> out;
  for (const auto& r : tm.items[slot].reveal_queue) out.push_back(r.rect);
  return out;
}

TEST(Layout, WrapsAtTheSlotWidthAndKeepsEmptyLines) {
  TextManager tm;
  print(tm, 0, 100, 200, "ああああああああ", 1);  // 16 px each: 6 fit on a line of 100
  ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(raster(tm, 0)));
  auto r = records(tm, 0);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[5].y, r[0].y);
  EXPECT_EQ(r[6].y, r[0].y + 16);
  EXPECT_EQ(r[6].x, r[0].x);

  // The two line feeds leave one empty line, so the second あ sits two line heights (32 px) below
  // the first; line feeds add no records.
  print(tm, 1, 100, 200, "あ\n\nあ", 1);
  raster(tm, 1);
  r = records(tm, 1);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].y, r[0].y + 32);
  EXPECT_EQ(r[1].x, r[0].x);
}

TEST(Layout, RubyRowPushesLinesDown) {
  struct Case {
    uint8_t size1, size2;
    int16_t extra;
    int push;
  } cases[] = {{16, 12, 2, 14}, {10, 0, 0, 8}, {40, 0, 0, 24}};
  for (const auto& c : cases) {
    TextManager tm;
    for (size_t slot : {0u, 1u}) {
      tm.set_text_buff(slot, 300, 300);
      tm.items[slot].color1 = {255, 255, 255, 255};
      tm.items[slot].text_size1 = c.size1;
      tm.items[slot].text_size2 = c.size2;
      tm.items[slot].ruby_extra_y = c.extra;
      // Slot 0 has no ruby row, while slot 1 with mode 2 reserves one on every line even though
      // the text has no ruby group.
      tm.items[slot].ruby_text_mode = slot == 0 ? 0 : 2;
      tm.set_text_speed(slot, 1);
      tm.items[slot].parse_content_text("あ\nあ");
      raster(tm, static_cast<uint32_t>(slot));
    }
    auto plain = records(tm, 0), ruby = records(tm, 1);
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(ruby.size(), 2u);
    // The first line moves down by push and the gap between lines grows by the same amount, so
    // each line carries its own ruby row.
    EXPECT_EQ(ruby[0].y, plain[0].y + c.push) << int(c.size1);
    EXPECT_EQ(ruby[1].y - ruby[0].y, plain[1].y - plain[0].y + c.push) << int(c.size1);
  }
}

TEST(Layout, WideRubyIsCentredAndDoesNotMoveThePen) {
  TextManager tm;
  for (size_t slot : {0u, 1u}) {
    tm.set_text_buff(slot, 400, 100);
    tm.items[slot].color1 = {255, 255, 255, 255};
    tm.items[slot].ruby_text_mode = 2;
    // x = 100 leaves room on the left, so ruby wider than its base can be centred out past the
    // base's left edge.
    tm.items[slot].x = 100;
    tm.set_text_speed(slot, 1);
  }
  tm.items[0].parse_content_text("[あいうえお|字]x");
  tm.items[1].parse_content_text("字x");
  raster(tm, 0);
  raster(tm, 1);
  auto ruby = records(tm, 0), plain = records(tm, 1);
  ASSERT_EQ(ruby.size(), 2u);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(ruby[1], plain[1]);          // the x after the group sits where it would without ruby
  // Five 12-px ruby characters span 60 px; centred over a 16-px base they start about (60 - 16) /
  // 2 = 22 px to the left of it.
  EXPECT_LT(ruby[0].x, plain[0].x - 8);  // five 12-px ruby characters centred on one base
  EXPECT_GT(ruby[0].w, 50);
}

TEST(Layout, ScaleIsCappedAtTheRasterLimit) {
  struct Case {
    int w;
    uint32_t raster_w;
    float scale;
  } cases[] = {{100, 200, 2.0f}, {3000, 4096, 4096.0f / 3000.0f}, {5000, 5000, 1.0f}};
  for (const auto& c : cases) {
    TextManager tm;
    // At scale 2, a 100-wide slot gives a 200-wide raster. A 3000-wide slot would need 6000, so
    // the scale drops to 4096 / 3000 and the raster to 4096. A 5000-wide slot keeps scale 1.0 and
    // a 5000-wide raster, so the cap never scales below 1.
    tm.set_render_scale(2.0f);
    print(tm, 0, c.w, 20, "あ", 1);
    auto r = raster(tm, 0);
    ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r)) << c.w;
    const auto& img = std::get<TextSlotRasterImage>(r);
    EXPECT_EQ(img.raster_width, c.raster_w);
    EXPECT_FLOAT_EQ(img.scale, c.scale);
    EXPECT_EQ(img.slot_width, c.w);
  }
}

TEST(Layout, HugeSlotIsRefusedNotAllocated) {
  TextManager tm;
  std::vector<std::string> errors;
  // Collects the Error-level log messages emitted while the capture is in scope.
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
    if (level == logger::Level::Error) errors.emplace_back(msg);
  });
  print(tm, 0, 65535, 65535, "あ", 0);
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterClear>(raster(tm, 0)));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("65535x65535"), std::string::npos);
  // After the refusal the slot is no longer marked dirty.
  EXPECT_FALSE(tm.items[0].dirty);
}

TEST(Layout, InstantTextIsCroppedToItsInk) {
  TextManager tm;
  print(tm, 0, 200, 100, "あ", 0);
  tm.items[0].x = 50;
  tm.items[0].y = 30;
  auto r = raster(tm, 0);
  ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r));
  const auto img = std::get<TextSlotRasterImage>(r);
  EXPECT_TRUE(img.complete);
  // x = 50 and y = 30 with a one-pixel margin give crop offsets of at least 49 and 29; a 16-px
  // glyph plus two margins fits in 18 px.
  EXPECT_GE(img.crop_x, 49);
  EXPECT_GE(img.crop_y, 29);
  EXPECT_LE(img.raster_width, 18u);
  // Taking the pixels moves them out of pixel_buffer, and the next rasterize call reports
  // Unchanged.
  const auto pixels = tm.take_raster_pixels(0, img);
  ASSERT_EQ(pixels.size(), size_t{img.raster_width} * img.raster_height * 4);
  auto alpha = [&](uint32_t x, uint32_t y) { return pixels[(y * img.raster_width + x) * 4 + 3]; };
  // A one-pixel empty margin on every side, ink next to it.
  bool ink_col1 = false, ink_row1 = false;
  for (uint32_t y = 0; y < img.raster_height; ++y) {
    EXPECT_EQ(alpha(0, y), 0);
    EXPECT_EQ(alpha(img.raster_width - 1, y), 0);
    // Ink in column 1 and row 1 shows the margin is exactly one pixel, not wider.
    ink_col1 |= alpha(1, y) != 0;
  }
  for (uint32_t x = 0; x < img.raster_width; ++x) {
    EXPECT_EQ(alpha(x, 0), 0);
    ink_row1 |= alpha(x, 1) != 0;
  }
  EXPECT_TRUE(ink_col1);
  EXPECT_TRUE(ink_row1);
  EXPECT_TRUE(tm.items[0].pixel_buffer.empty());  // the upload took the buffer
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterUnchanged>(
      tm.rasterize_slot_if_needed(0, fonts(), text_test::no_gaiji(), false).value()));
}

TEST(Layout, NothingToDrawGivesClear) {
  TextManager tm;
  // Whitespace only, empty text and a zero-width slot each give Clear.
  print(tm, 0, 200, 100, "   ", 0);
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterClear>(raster(tm, 0)));
  print(tm, 1, 200, 100, "", 0);
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterClear>(raster(tm, 1)));
  print(tm, 2, 0, 100, "abc", 0);
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterClear>(raster(tm, 2)));
  // A slot never set up is left alone.
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterUnchanged>(raster(tm, 3)));
  // Slots 3 and 40 were never given a buffer or text.
  EXPECT_TRUE(std::holds_alternative<TextSlotRasterUnchanged>(raster(tm, 40)));
}

TEST(Layout, WaitAtTheStartStandsAtUnitZero) {
  TextManager tm;
  tm.set_text_buff(0, 200, 100);
  tm.items[0].color1 = {255, 255, 255, 255};
  // With wait mode 2, "{}" at the very start becomes wait point {0, -1}, unit 0 with a click wait,
  // and "{20}" becomes 2000, placed at the unit count of the first reveal record, just after あ.
  tm.items[0].wait_control_mode = 2;
  tm.set_text_speed(0, 1);
  tm.items[0].parse_content_text("{}あ{20}い");
  raster(tm, 0);
  const auto& wp = tm.items[0].wait_points;
  ASSERT_EQ(wp.size(), 2u);
  EXPECT_EQ(wp[0], (WaitPoint{0, -1}));
  EXPECT_EQ(wp[1].second, 2000);
  EXPECT_EQ(wp[1].first, uint64_t(tm.items[0].reveal_queue[0].units));
}

class FixedGaiji : public GaijiPicture {
 public:
  // A square gaiji picture w pixels on a side, with a fully opaque alpha mask.
  explicit FixedGaiji(uint32_t w) : w_(w) {}
  uint32_t width() const override { return w_; }
  std::optional<GaijiAlphaMask> export_alpha_mask() const override {
    GaijiAlphaMask m{w_, w_, 0, 0, std::vector<uint8_t>(size_t{w_} * w_, 255)};
    return m;
  }

 private:
  uint32_t w_;
};

TEST(Layout, SpecialUnitsUseGaijiOrTheMainFont) {
  GaijiManager gaiji;
  gaiji.set_gaiji("g", 16, std::make_shared<FixedGaiji>(30));
  TextManager tm;
  for (size_t slot : {0u, 1u, 2u}) {
    tm.set_text_buff(slot, 300, 60);
    tm.items[slot].color1 = {255, 255, 255, 255};
    // With special unit mode 1, <key> is one unit. A registered gaiji draws its 30-px picture as a
    // single 30 x 30 record at the slot origin.
    tm.items[slot].special_unit_mode = 1;
    tm.set_text_speed(slot, 1);
  }
  tm.items[0].parse_content_text("<g>x");
  tm.items[1].parse_content_text("<ab>x");
  tm.items[2].parse_content_text("abx");
  for (uint32_t s : {0u, 1u, 2u}) raster(tm, s, gaiji);
  auto g = records(tm, 0), named = records(tm, 1), plain = records(tm, 2);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0], (RectI32{0, 0, 30, 30}));
  // Byte 3 is the alpha of pixel (0, 0).
  EXPECT_EQ(tm.items[0].full_raster[3], 255);  // the gaiji's top-left pixel, in the glyph colour
  // A key with no gaiji is drawn in the main font, as one unit.
  ASSERT_EQ(named.size(), 2u);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(named[1], plain[2]);
  // "<ab>" has no gaiji, so it is drawn in the main font; its one record is the union of the two
  // records that plain "ab" gets.
  EXPECT_EQ(named[0], RectI32::unite(plain[0], plain[1]));
}

// The instant crop equals the inked box (plus the one-pixel margin) of the same text
// laid out whole, whichever line holds the leftmost and rightmost ink.
TEST(Layout, InstantCropIsTheInkedBoxOfTheWholeLayout) {
  // The texts put the leftmost and rightmost ink on different lines, with leading empty lines and
  // full-width spaces before ink.
  for (const char* text : {"あ\nああああ\nあ", "ああああ\nA\n\n\nあ", "。\n　　あ\nA", "A", "\n\n　　　　。"}) {
    TextManager whole, instant;
    print(whole, 0, 200, 120, text, 1);
    ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(raster(whole, 0))) << text;
    const TextItem& full = whole.items[0];
    const uint32_t w = full.raster_width, h = full.raster_height;
    ASSERT_EQ(full.full_raster.size(), size_t{w} * h * 4);
    // Scans the full layout for its inked box; xa > xb afterwards would mean no ink at all.
    uint32_t xa = w, xb = 0, ya = h, yb = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (full.full_raster[(y * w + x) * 4 + 3] != 0) {
          xa = std::min(xa, x), xb = std::max(xb, x), ya = std::min(ya, y), yb = std::max(yb, y);
        }
    ASSERT_LE(xa, xb) << text;
    print(instant, 0, 200, 120, text, 0);
    const auto r = raster(instant, 0);
    ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r)) << text;
    const auto img = std::get<TextSlotRasterImage>(r);
    // The box grows by one pixel on each side, clamped to the raster. For example, xa = 5 and xb =
    // 20 give crop_x 4 and width min(22, w) - 4 = 18.
    const uint32_t cx = xa > 0 ? xa - 1 : 0, cy = ya > 0 ? ya - 1 : 0;
    EXPECT_EQ(img.crop_x, int32_t(cx)) << text;
    EXPECT_EQ(img.crop_y, int32_t(cy)) << text;
    EXPECT_EQ(img.raster_width, std::min(xb + 2, w) - cx) << text;
    EXPECT_EQ(img.raster_height, std::min(yb + 2, h) - cy) << text;
  }
}

}  // namespace
}  // namespace zantho
