// The picture converter: the vector row against the plain one over every
// chroma pair, and whole pictures (both chroma layouts, strides, odd and scaled
// sizes, planes cut short) against the formula worked out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "movie/picture_convert.hpp"
#include "movie/yuv_to_rgba.hpp"

namespace zantho {
namespace {

uint8_t expected_channel(int c, int rest) { return uint8_t(std::clamp((c + rest) >> 8, 0, 255)); }

// The pixel as the limited-range formula gives it.
std::array<uint8_t, 4> expected_pixel(int y, int u, int v, int floor) {
  const int c = 298 * std::max(y, floor) - 4640;
  u -= 128;
  v -= 128;
  return {expected_channel(c, 409 * v), expected_channel(c, -100 * u - 208 * v), expected_channel(c, 516 * u), 255};
}

TEST(YuvToRgba, VectorRowsEqualPlainRowForEveryChromaPair) {
  std::vector<std::pair<const char*, yuv_rows::RowFn>> rows;
  for (auto [name, row] : {std::pair{"sse2", yuv_rows::sse2_row()}, std::pair{"avx2", yuv_rows::avx2_row()}})
    if (row) rows.emplace_back(name, row);
  if (rows.empty()) GTEST_SKIP() << "no vector row on this machine";
  // 53 pixels: three 16-pixel blocks and an odd tail; every luma value is
  // reached across the rows, with each (U, V) pair in both layouts.
  constexpr uint32_t kWidth = 53, kChroma = (kWidth + 1) / 2;
  std::vector<uint8_t> y(kWidth), u(kChroma), v(kChroma), uv(2 * kChroma), plain(kWidth * 4), vec(kWidth * 4);
  for (int cu = 0; cu < 256; ++cu) {
    for (int cv = 0; cv < 256; ++cv) {
      for (uint32_t x = 0; x < kWidth; ++x) y[x] = uint8_t(x * 5 + cu * 7 + cv * 13);
      for (uint32_t i = 0; i < kChroma; ++i) {
        // Neighbouring samples differ so a pixel paired with the wrong sample shows.
        u[i] = uv[2 * i] = uint8_t(cu + i * 31 * (i & 1));
        v[i] = uv[2 * i + 1] = uint8_t(cv + i * 17 * (i & 1));
      }
      for (uint8_t floor : {uint8_t(0), uint8_t(16)}) {
        yuv_rows::convert_row_plain(y.data(), u.data(), v.data(), 1, kWidth, floor, plain.data());
        for (auto [name, fast] : rows) {
          fast(y.data(), u.data(), v.data(), 1, kWidth, floor, vec.data());
          ASSERT_EQ(vec, plain) << name << " planar u=" << cu << " v=" << cv << " floor=" << int(floor);
          fast(y.data(), uv.data(), uv.data() + 1, 2, kWidth, floor, vec.data());
          ASSERT_EQ(vec, plain) << name << " interleaved u=" << cu << " v=" << cv << " floor=" << int(floor);
        }
      }
    }
  }
  // The plain row itself follows the formula.
  for (uint32_t x = 0; x < kWidth; ++x) {
    const auto px = expected_pixel(y[x], u[x / 2], v[x / 2], 16);
    ASSERT_TRUE(std::equal(px.begin(), px.end(), plain.begin() + x * 4)) << x;
  }
}

TEST(YuvToRgba, PicturesAtOddSizesStridesAndScalesFollowTheFormula) {
  struct Case {
    uint32_t w, h, dw, dh;
    ChromaLayout layout;
    uint8_t floor;
    size_t pad;       // stride beyond what a row needs
    size_t cut_rows;  // chroma rows missing at the end
  };
  const Case cases[] = {
      {1, 1, 1, 1, ChromaLayout::Planar, 0, 0, 0},
      {17, 3, 17, 3, ChromaLayout::Planar, 16, 5, 0},
      {33, 7, 33, 7, ChromaLayout::Interleaved, 0, 3, 0},
      {64, 4, 64, 4, ChromaLayout::Interleaved, 16, 0, 0},
      {48, 9, 20, 4, ChromaLayout::Planar, 0, 7, 0},      // smaller
      {15, 5, 61, 12, ChromaLayout::Interleaved, 0, 1, 0},  // larger
      {32, 6, 32, 12, ChromaLayout::Planar, 0, 0, 0},      // rows twice
      {35, 8, 35, 8, ChromaLayout::Planar, 0, 2, 1},       // last row pair cut off: zero
      {35, 8, 19, 16, ChromaLayout::Interleaved, 16, 2, 2},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    const size_t cw = (size_t(c.w) + 1) / 2, ch = (size_t(c.h) + 1) / 2;
    const bool nv12 = c.layout == ChromaLayout::Interleaved;
    const size_t y_stride = c.w + c.pad, c_stride = (nv12 ? 2 * cw : cw) + c.pad;
    std::vector<uint8_t> y(y_stride * c.h), u(c_stride * ch), v(c_stride * ch);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = uint8_t(rng());
    YuvPicture in;
    in.width = c.w;
    in.height = c.h;
    in.y = y.data();
    in.y_stride = y_stride;
    in.y_len = y.size();
    in.u = u.data();
    in.v = nv12 ? nullptr : v.data();
    in.c_stride = c_stride;
    in.c_len = c_stride * (ch - c.cut_rows);
    in.layout = c.layout;
    in.luma_floor = c.floor;
    std::vector<uint8_t> out(3, 0xAB);  // a buffer of another size, as a reused one may be
    yuv420_to_rgba(in, c.dw, c.dh, out);
    ASSERT_EQ(out.size(), size_t(c.dw) * c.dh * 4);
    for (uint32_t dy = 0; dy < c.dh; ++dy) {
      for (uint32_t dx = 0; dx < c.dw; ++dx) {
        const size_t sx = size_t(dx) * c.w / c.dw, sy = size_t(dy) * c.h / c.dh;
        std::array<uint8_t, 4> px{};
        if (sy / 2 < ch - c.cut_rows) {
          const size_t ci = (sy / 2) * c_stride + (nv12 ? 2 * (sx / 2) : sx / 2);
          px = expected_pixel(y[sy * y_stride + sx], u[ci], nv12 ? u[ci + 1] : v[ci], c.floor);
        }
        ASSERT_TRUE(std::equal(px.begin(), px.end(), out.begin() + (size_t(dy) * c.dw + dx) * 4))
            << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh << " at " << dx << "," << dy;
      }
    }
    // Converting at the picture's size, then scaling, gives the same picture.
    std::vector<uint8_t> full, scaled;
    yuv420_to_rgba(in, c.w, c.h, full);
    rgba_scale_nearest(full, c.w, c.h, c.dw, c.dh, scaled);
    EXPECT_EQ(out, scaled) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace zantho
