#include <gtest/gtest.h>

#include "render/thumbnail.hpp"

namespace zantho {
namespace {

std::vector<uint8_t> solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
  std::vector<uint8_t> px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), c.begin(), c.end());
  return px;
}

TEST(Thumbnail, FlatColourStaysFlatAtAnySize) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  for (const Case c : {Case{1280, 960, 96, 72}, Case{7, 5, 3, 2}, Case{3, 2, 11, 9}, Case{1, 1, 4, 4},
                       Case{640, 480, 1, 1}}) {
    auto out = resize_rgba8_triangle(solid(c.sw, c.sh, {200, 10, 77, 128}), c.sw, c.sh, c.dw, c.dh);
    ASSERT_EQ(out.size(), size_t{c.dw} * c.dh * 4) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    EXPECT_EQ(out, solid(c.dw, c.dh, {200, 10, 77, 128})) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Thumbnail, HalvingARampAveragesWithTheTriangleWeights) {
  // One row, 8 pixels: red = 16 * x. Halved, each output pixel weighs its four
  // nearest sources 1/8, 3/8, 3/8, 1/8 (a 2-pixel-wide triangle); taps beyond
  // the edge are left out and the rest renormalised.
  std::vector<uint8_t> row;
  for (uint8_t x = 0; x < 8; ++x) row.insert(row.end(), {uint8_t(16 * x), 0, 0, 255});
  auto out = resize_rgba8_triangle(row, 8, 1, 4, 1);
  ASSERT_EQ(out.size(), 16u);
  // Inside, the ramp's value between the pair: (16 + 3 * 32 + 3 * 48 + 64) / 8.
  EXPECT_EQ(out[4], 40);
  EXPECT_EQ(out[8], 72);
  // Left edge: taps 0, 1, 2 weighted 3, 3, 1 over 7: (0 + 3 * 16 + 32) / 7 = 11.4.
  EXPECT_EQ(out[0], 11);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[size_t(i) * 4 + 3], 255);
}

TEST(Thumbnail, TopRowStaysFirst) {
  // Top half red, bottom half blue.
  std::vector<uint8_t> px;
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const std::array<uint8_t, 4> c = y < 20 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                              : std::array<uint8_t, 4>{0, 0, 255, 255};
      px.insert(px.end(), c.begin(), c.end());
    }
  auto out = resize_rgba8_triangle(px, 40, 40, 4, 4);
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[12 * 4], 0);
  EXPECT_EQ(out[12 * 4 + 2], 255);
}

TEST(Thumbnail, SaveThumbnailKeepsOddReadBacks) {
  auto px = solid(4, 3, {1, 2, 3, 4});
  // Already the size: the bytes themselves.
  EXPECT_EQ(make_save_thumbnail(px, 4, 3, 4, 3), px);
  // A read-back whose byte count does not match its size is passed on unchanged.
  std::vector<uint8_t> odd(px.begin(), px.end() - 4);
  EXPECT_EQ(make_save_thumbnail(odd, 4, 3, 2, 2), odd);
  EXPECT_EQ(make_save_thumbnail(px, 4, 3, 2, 2).size(), 16u);
  EXPECT_TRUE(resize_rgba8_triangle(px, 4, 3, 0, 2).empty());
}

}  // namespace
}  // namespace zantho
