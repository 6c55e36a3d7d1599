/*
 * Checks that draw_glyph_stamps, which blends one coverage mask at several offsets and colours
 * into an RGBA raster, gives exactly the bytes of drawing each stamp in turn with
 * TextItem::draw_glyph_mask. The one_at_a_time helper is the reference for every comparison. The
 * three tests tighten in scope: a grid of every coverage against every destination alpha, then
 * random masks and rasters at clipped positions, then a whole draw_char call checked against its
 * shadow, outline and body passes rebuilt by hand.
 */
#include "text/glyph_stamps.hpp"

#include <gtest/gtest.h>

#include <random>

#include "text/font.hpp"
#include "text/text_test_util.hpp"

namespace zantho {
namespace {

// The same stamps drawn one after another with the one-stamp blend.
std::vector<uint8_t> one_at_a_time(std::vector<uint8_t> raster, uint32_t w, uint32_t h, int32_t x, int32_t y,
                                   const std::vector<uint8_t>& mask, uint32_t mw, uint32_t mh,
                                   const std::vector<GlyphStamp>& stamps) {
  // Stamps are blended in vector order, and each one lands on the result of the ones before it, so
  // reordering the vector changes the result.
  for (const GlyphStamp& s : stamps)
    TextItem::draw_glyph_mask(raster, w, h, x + s.dx, y + s.dy, mask.data(), mw, mh, s.colour);
  // The raster is taken by value, so the caller's copy stays untouched and can also be handed to
  // draw_glyph_stamps.
  return raster;
}

// Every coverage against every destination alpha, with several colours and alphas:
// each pixel of a 256 x 256 raster meets its own pair.
TEST(GlyphStamps, EveryCoverageOverEveryAlphaMatchesTheOneStampBlend) {
  // With n = 256, row y holds coverage y and column x holds destination alpha x, so every pair
  // from 0..255 meets exactly once.
  const uint32_t n = 256;
  std::vector<uint8_t> mask(n * n), raster(n * n * 4);
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      mask[y * n + x] = static_cast<uint8_t>(y);
      uint8_t* p = &raster[(y * n + x) * 4];
      // The colour channels are arbitrary mixes that wrap modulo 256 through the cast; for example
      // x = 10, y = 2 gives p[0] = 70 + 26 = 96.
      p[0] = static_cast<uint8_t>(x * 7 + y * 13);
      p[1] = static_cast<uint8_t>(x * 31 + y);
      p[2] = static_cast<uint8_t>(255 - x - y * 3);
      p[3] = static_cast<uint8_t>(x);
    }
  // A second start raster whose green and blue equal red covers destinations with three equal
  // colour channels alongside the coloured one.
  std::vector<uint8_t> grey = raster;
  for (size_t i = 0; i < grey.size(); i += 4) grey[i + 1] = grey[i + 2] = grey[i];
  // Stamp alphas sit at both ends and around the midpoint, and the colours are black, white, a
  // mixed colour and a grey.
  for (uint8_t a : {1, 2, 127, 128, 254, 255})
    for (ColorItem c : {ColorItem{0, 0, 0, a}, ColorItem{255, 255, 255, a}, ColorItem{200, 17, 90, a},
                        ColorItem{77, 77, 77, a}})
      for (const auto* start : {&raster, &grey}) {
        // A single stamp at offset zero, so the fast path must reproduce one plain draw_glyph_mask
        // call over the whole raster.
        const std::vector<GlyphStamp> stamps{{0, 0, c}};
        std::vector<uint8_t> fast = *start;
        draw_glyph_stamps(fast, n, n, 0, 0, mask.data(), n, n, stamps);
        ASSERT_EQ(fast, one_at_a_time(*start, n, n, 0, 0, mask, n, n, stamps))
            << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << (start == &grey ? " grey" : "");
      }
}

// Masks of awkward widths at places clipped on each side, over rasters holding earlier
// drawing, with grey and coloured stamp sets and masks with and without empty runs.
TEST(GlyphStamps, StampSetsMatchDrawingEachStampInTurn) {
  // Laid out like a rendered character: a half-alpha shadow at (1, 1), four opaque black direct
  // neighbours as a radius-one outline, then the white body last at (0, 0).
  const std::vector<GlyphStamp> text{{1, 1, {0, 0, 0, 128}},  {0, -1, {0, 0, 0, 255}}, {-1, 0, {0, 0, 0, 255}},
                                     {1, 0, {0, 0, 0, 255}},  {0, 1, {0, 0, 0, 255}},  {0, 0, {255, 255, 255, 255}}};
  // Offsets up to three pixels in either direction, partial alphas and a faint white stamp last,
  // so later stamps must blend over earlier coloured ones.
  const std::vector<GlyphStamp> coloured{{3, 2, {10, 200, 30, 90}}, {-2, 0, {255, 0, 0, 255}},
                                         {0, 0, {40, 60, 250, 200}}, {0, -3, {255, 255, 255, 17}}};
  // Mask widths sit around multiples of 16 and positions clip the 45 x 37 raster on each side; the
  // 5 x 5 mask at (60, 60) falls wholly outside it.
  struct Case {
    uint32_t mw, mh;
    int32_t x, y;
  } cases[] = {
      {1, 1, 5, 5},     {15, 9, 3, 4},   {16, 16, 0, 0},  {17, 5, 30, 2},   {33, 20, -4, -3},
      {40, 12, 20, 30}, {23, 23, -30, 8}, {70, 3, -10, 1}, {9, 40, 38, -20}, {5, 5, 60, 60},
  };
  // A fixed seed keeps the noise the same on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  auto byte = [&] { return static_cast<uint8_t>(rng()); };
  const uint32_t w = 45, h = 37;
  for (const auto& stamps : {text, coloured})
    for (const Case& c : cases)
      for (bool grey_start : {false, true}) {
        // Dense noise, or ink in diagonal bands with long empty runs between them.
        std::vector<uint8_t> mask(c.mw * c.mh);
        for (uint32_t i = 0; i < c.mh; ++i)
          for (uint32_t j = 0; j < c.mw; ++j) {
            // One draw in four gives empty coverage, one gives full coverage 255, and the other
            // half gives a random byte.
            const uint32_t r = rng() % 4;
            // In the grey runs ink appears only where (j / 9 + i) % 3 == 0: 9-wide bands that
            // shift one band per row, e.g. row 0 inks j = 0..8, row 1 inks j = 18..26, leaving
            // long empty runs.
            const bool ink = !grey_start || (j / 9 + i) % 3 == 0;
            mask[i * c.mw + j] = !ink || r == 0 ? 0 : r == 1 ? 255 : byte();
          }
        std::vector<uint8_t> raster(w * h * 4);
        for (size_t i = 0; i < raster.size(); i += 4) {
          const uint8_t k = byte();
          raster[i] = k;
          raster[i + 1] = grey_start ? k : byte();
          raster[i + 2] = grey_start ? k : byte();
          // About a third of destination pixels start fully transparent, and the rest have a
          // random alpha.
          raster[i + 3] = rng() % 3 == 0 ? 0 : byte();
        }
        std::vector<uint8_t> fast = raster;
        draw_glyph_stamps(fast, w, h, c.x, c.y, mask.data(), c.mw, c.mh, stamps);
        ASSERT_EQ(fast, one_at_a_time(raster, w, h, c.x, c.y, mask, c.mw, c.mh, stamps))
            << c.mw << "x" << c.mh << " at " << c.x << "," << c.y << " stamps " << stamps.size()
            << (grey_start ? " grey" : "");
      }
}

// A whole character with outline and shadow: wide outlines are drawn in several
// sweeps and must keep the order shadow, outline passes, body.
TEST(GlyphStamps, CharacterMatchesItsPassesDrawnInOrder) {
  const FontFallbackSet set = text_test::fonts().get_font_fallback_set(-2);
  const uint32_t W = 80, H = 80;
  const ColorItem body{250, 240, 10, 255}, outline{20, 40, 200, 230}, shadow{0, 0, 0, 128};
  // Outline radius is (o + 3) / 4 and shadow offset (d + 3) / 4, so o = 2, 7, 40 give radii 1, 2,
  // 10 and d = 2, 9 give offsets 1, 3; a value of 0 skips that pass.
  for (uint8_t o : {0, 2, 7, 40})
    for (uint8_t d : {0, 2, 9}) {
      std::vector<uint8_t> drawn(W * H * 4, 0);
      TextItem::draw_char(drawn, W, H, set, 20, 50, U'字', 30.0f, body, o, outline, d, shadow);
      // The glyph is measured at glyph_px(30, o, d), the shrunk size draw_char uses when an
      // outline or shadow is present.
      const GlyphMetrics g = Font::glyph_metrics_internal(set.for_char(U'字'), U'字', true, TextItem::glyph_px(30, o, d));
      ASSERT_FALSE(g.coverage.empty());
      // The top-left of the mask is the baseline y minus the glyph's top, bottom + height.
      const int32_t x0 = 20 + g.left, y0 = 50 - (g.bottom + static_cast<int32_t>(g.height));
      std::vector<uint8_t> expected(W * H * 4, 0);
      auto pass = [&](int32_t dx, int32_t dy, ColorItem c) {
        TextItem::draw_glyph_mask(expected, W, H, x0 + dx, y0 + dy, g.coverage.data(), g.width, g.height, c);
      };
      if (d != 0) pass((d + 3) / 4, (d + 3) / 4, shadow);
      // The outline stamps every non-zero offset inside the disc of radius r, top row to bottom
      // and left to right within a row; r = 1 gives only the four direct neighbours.
      const int32_t r = (o + 3) / 4;
      if (o != 0)
        for (int32_t dy = -r; dy <= r; ++dy)
          for (int32_t dx = -r; dx <= r; ++dx)
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= r * r) pass(dx, dy, outline);
      // The body goes last so it covers the outline and shadow beneath it.
      pass(0, 0, body);
      ASSERT_EQ(drawn, expected) << "outline " << int(o) << " shadow " << int(d);
    }
}

}  // namespace
}  // namespace zantho
