#include <gtest/gtest.h>

#include "text/font.hpp"
#include "text/text_test_util.hpp"

namespace zantho {
namespace {

using Px = std::array<uint8_t, 4>;

Px blend_one(Px dst, uint8_t coverage, ColorItem colour) {
  std::vector<uint8_t> raster(dst.begin(), dst.end());
  TextItem::draw_glyph_mask(raster, 1, 1, 0, 0, &coverage, 1, 1, colour);
  return {raster[0], raster[1], raster[2], raster[3]};
}

TEST(GlyphBlend, Arithmetic) {
  struct Case {
    Px dst;
    uint8_t c;
    ColorItem colour;
    Px expected;
  } cases[] = {
      {{0, 0, 0, 0}, 255, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 0}, 128, {255, 255, 255, 255}, {255, 255, 255, 128}},
      {{9, 9, 9, 9}, 255, {255, 0, 0, 0}, {9, 9, 9, 9}},     // alpha 0 draws nothing
      {{9, 9, 9, 9}, 1, {255, 0, 0, 254}, {9, 9, 9, 9}},     // 1 x 254 < 255
      {{9, 9, 9, 9}, 0, {255, 0, 0, 255}, {9, 9, 9, 9}},     // no coverage
      {{0, 0, 255, 255}, 128, {255, 0, 0, 255}, {128, 0, 127, 255}},  // half red over opaque blue
      {{0, 0, 255, 128}, 255, {255, 0, 0, 128}, {170, 0, 85, 192}},  // m=128, e=127*128, t=192
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blend_one(c.dst, c.c, c.colour), c.expected)
        << int(c.c) << " " << int(c.colour.r) << "," << int(c.colour.a) << " onto " << int(c.dst[0]) << ","
        << int(c.dst[3]);
  }
}

TEST(GlyphBlend, ClipsMaskPartsOutsideTheRaster) {
  // A 3x3 opaque mask drawn at (-1, -1) onto a 2x2 raster covers only (0,0), (1,0), (0,1), (1,1).
  std::vector<uint8_t> mask(9, 255);
  std::vector<uint8_t> raster(2 * 2 * 4, 0);
  TextItem::draw_glyph_mask(raster, 2, 2, -1, -1, mask.data(), 3, 3, {10, 20, 30, 255});
  for (int p = 0; p < 4; ++p) EXPECT_EQ(raster[p * 4 + 3], 255) << p;
  // Drawn at (1, 1) only the top-left mask pixel lands; nothing wraps to the next row.
  std::vector<uint8_t> r2(2 * 2 * 4, 0);
  mask.assign(9, 0);
  mask[2] = 255;  // top-right pixel of the mask would land at x = 3: outside
  TextItem::draw_glyph_mask(r2, 2, 2, 1, 1, mask.data(), 3, 3, {10, 20, 30, 255});
  for (uint8_t v : r2) EXPECT_EQ(v, 0);
}

TEST(GlyphDraw, OutlineRadiusOneStampsOnlyDirectNeighbours) {
  const FontFallbackSet set = text_test::fonts().get_font_fallback_set(-2);
  const uint32_t W = 40, H = 40;
  // Outline only (glyph and shadow transparent) with outline value 3: radius 1.
  std::vector<uint8_t> drawn(W * H * 4, 0);
  TextItem::draw_char(drawn, W, H, set, 10, 30, U'.', 24.0f, {0, 0, 0, 0}, 3, {255, 0, 0, 255}, 0, {});
  const GlyphMetrics g = Font::glyph_metrics_internal(set.for_char(U'.'), U'.', true, TextItem::glyph_px(24, 3, 0));
  ASSERT_FALSE(g.coverage.empty());
  std::vector<uint8_t> expected(W * H * 4, 0);
  const int x0 = 10 + g.left, y0 = 30 - (g.bottom + static_cast<int>(g.height));
  for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {1, 0}, {0, 1}})
    TextItem::draw_glyph_mask(expected, W, H, x0 + dx, y0 + dy, g.coverage.data(), g.width, g.height,
                              {255, 0, 0, 255});
  EXPECT_EQ(drawn, expected);
}

TEST(GlyphDraw, ShadowValueOneMovesOnePixel) {
  const FontFallbackSet set = text_test::fonts().get_font_fallback_set(-2);
  const uint32_t W = 40, H = 40;
  std::vector<uint8_t> shadow_only(W * H * 4, 0), glyph_only(W * H * 4, 0);
  TextItem::draw_char(shadow_only, W, H, set, 10, 30, U'I', 20.0f, {0, 0, 0, 0}, 0, {}, 1, {0, 0, 255, 255});
  TextItem::draw_char(glyph_only, W, H, set, 10, 30, U'I', 20.0f, {0, 0, 255, 255}, 0, {}, 1, {0, 0, 0, 0});
  for (uint32_t y = 0; y + 1 < H; ++y)
    for (uint32_t x = 0; x + 1 < W; ++x)
      ASSERT_EQ(shadow_only[((y + 1) * W + x + 1) * 4 + 3], glyph_only[(y * W + x) * 4 + 3]) << x << "," << y;
}

TEST(GlyphDraw, BoundsGrowByOutlineAndJoinShadow) {
  const FontFallbackSet set = text_test::fonts().get_font_fallback_set(-2);
  const RectI32 plain = TextItem::char_draw_bounds(set, 5, 40, U'A', 0, 0, 30.0f);
  ASSERT_FALSE(plain.is_empty());
  // The glyph pixel size shrinks with outline and shadow, so compare against the glyph
  // measured at the same size.
  const GlyphMetrics g = Font::glyph_metrics_internal(set.primary, U'A', false, TextItem::glyph_px(30, 8, 5));
  const RectI32 glyph{5 + g.left, 40 - (g.bottom + int(g.height)), int(g.width), int(g.height)};
  // o = 8: radius 2; d = 5: offset 2.
  const RectI32 both = TextItem::char_draw_bounds(set, 5, 40, U'A', 8, 5, 30.0f);
  const RectI32 grown{glyph.x - 2, glyph.y - 2, glyph.w + 4, glyph.h + 4};
  EXPECT_EQ(both, RectI32::unite(grown, {glyph.x + 2, glyph.y + 2, glyph.w, glyph.h}));
  // A space has no ink: no rectangle and no outline.
  EXPECT_EQ(TextItem::char_draw_bounds(set, 5, 40, U' ', 8, 5, 30.0f), (RectI32{0, 0, 0, 0}));
  std::vector<uint8_t> raster(32 * 32 * 4, 0);
  TextItem::draw_char(raster, 32, 32, set, 5, 20, U' ', 20.0f, {255, 255, 255, 255}, 8, {255, 0, 0, 255}, 5,
                      {0, 0, 255, 255});
  for (uint8_t v : raster) ASSERT_EQ(v, 0);
}

TEST(RectTest, ClampAndUnion) {
  EXPECT_EQ(RectI32::clamp_to_buffer({-5, -5, 10, 10}, 4, 4), (RectI32{0, 0, 4, 4}));
  EXPECT_EQ(RectI32::clamp_to_buffer({10, 1, 5, 2}, 4, 4), (RectI32{4, 1, 0, 2}));
  EXPECT_EQ(RectI32::clamp_to_buffer({1, 1, 0, 5}, 4, 4), (RectI32{1, 1, 0, 5}));  // empty stays
  EXPECT_EQ(RectI32::unite({}, {1, 2, 3, 4}), (RectI32{1, 2, 3, 4}));
  EXPECT_EQ(RectI32::unite({0, 0, 2, 2}, {3, 3, 1, 1}), (RectI32{0, 0, 4, 4}));
}

TEST(FontMetrics, PixelSizeSpansDescenderToAscender) {
  const Font f = text_test::fonts().get_font(-2);
  const float px = 32.0f;
  const GlyphMetrics g = Font::glyph_metrics_internal(f, U'M', true, px);
  EXPECT_EQ(g.coverage.size(), g.width * g.height);
  EXPECT_GT(g.width, 0u);
  EXPECT_LE(g.height, 32u);
  // A space: advance only.
  const GlyphMetrics sp = Font::glyph_metrics_internal(f, U' ', true, px);
  EXPECT_EQ(sp.width, 0u);
  EXPECT_TRUE(sp.coverage.empty());
  EXPECT_GT(sp.advance, 0.0f);
  // The full-width ideographic space is as wide as the pixel size times em / (asc - desc).
  const GlyphMetrics ideo = Font::glyph_metrics_internal(f, U'　', false, px);
  EXPECT_GT(ideo.advance, sp.advance);
}

}  // namespace
}  // namespace zantho
