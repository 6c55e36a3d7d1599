// The picture converter: the vector row against the plain one over every
// chroma pair with both matrices, and whole pictures (both chroma layouts,
// strides, odd and scaled sizes, planes cut short, BT.601 and BT.709) against
// the formula worked out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "movie/picture_convert.hpp"
#include "movie/wmv_playback.hpp"
#include "movie/yuv_to_rgba.hpp"

namespace zantho {
namespace {

uint8_t expected_channel(int c, int rest) { return uint8_t(std::clamp((c + rest) >> 8, 0, 255)); }

// The pixel as the limited-range formula gives it: the BT.601 weights, or the
// BT.709 ones (Kr 0.2126, Kb 0.0722: 458.9, 54.6, 136.4 and 540.8 times 256).
std::array<uint8_t, 4> expected_pixel(int y, int u, int v, int floor, ColourMatrix m = ColourMatrix::Bt601) {
  const int c = 298 * std::max(y, floor) - 4640;
  u -= 128;
  v -= 128;
  if (m == ColourMatrix::Bt709)
    return {expected_channel(c, 459 * v), expected_channel(c, -55 * u - 136 * v), expected_channel(c, 541 * u), 255};
  return {expected_channel(c, 409 * v), expected_channel(c, -100 * u - 208 * v), expected_channel(c, 516 * u), 255};
}

constexpr ColourMatrix kMatrices[] = {ColourMatrix::Bt601, ColourMatrix::Bt709};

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
      for (ColourMatrix m : kMatrices) {
        for (uint8_t floor : {uint8_t(0), uint8_t(16)}) {
          yuv_rows::convert_row_plain(y.data(), u.data(), v.data(), 1, kWidth, floor, m, plain.data());
          for (auto [name, fast] : rows) {
            fast(y.data(), u.data(), v.data(), 1, kWidth, floor, m, vec.data());
            ASSERT_EQ(vec, plain) << name << " planar u=" << cu << " v=" << cv << " floor=" << int(floor)
                                  << " matrix=" << int(m);
            fast(y.data(), uv.data(), uv.data() + 1, 2, kWidth, floor, m, vec.data());
            ASSERT_EQ(vec, plain) << name << " interleaved u=" << cu << " v=" << cv << " floor=" << int(floor)
                                  << " matrix=" << int(m);
          }
        }
      }
    }
  }
  // The plain row itself follows the formula.
  for (ColourMatrix m : kMatrices) {
    yuv_rows::convert_row_plain(y.data(), u.data(), v.data(), 1, kWidth, 16, m, plain.data());
    for (uint32_t x = 0; x < kWidth; ++x) {
      const auto px = expected_pixel(y[x], u[x / 2], v[x / 2], 16, m);
      ASSERT_TRUE(std::equal(px.begin(), px.end(), plain.begin() + x * 4)) << x << " matrix=" << int(m);
    }
  }
}

TEST(YuvToRgba, PicturesAtOddSizesStridesAndScalesFollowTheFormula) {
  struct Case {
    uint32_t w, h, dw, dh;
    ChromaLayout layout;
    uint8_t floor;
    size_t pad;       // stride beyond what a row needs
    size_t cut_rows;  // chroma rows missing at the end
    ColourMatrix matrix = ColourMatrix::Bt601;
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
      {33, 7, 33, 7, ChromaLayout::Planar, 16, 3, 0, ColourMatrix::Bt709},
      {48, 9, 20, 4, ChromaLayout::Interleaved, 0, 7, 0, ColourMatrix::Bt709},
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
    in.matrix = c.matrix;
    std::vector<uint8_t> out(3, 0xAB);  // a buffer of another size, as a reused one may be
    yuv420_to_rgba(in, c.dw, c.dh, out);
    ASSERT_EQ(out.size(), size_t(c.dw) * c.dh * 4);
    for (uint32_t dy = 0; dy < c.dh; ++dy) {
      for (uint32_t dx = 0; dx < c.dw; ++dx) {
        const size_t sx = size_t(dx) * c.w / c.dw, sy = size_t(dy) * c.h / c.dh;
        std::array<uint8_t, 4> px{};
        if (sy / 2 < ch - c.cut_rows) {
          const size_t ci = (sy / 2) * c_stride + (nv12 ? 2 * (sx / 2) : sx / 2);
          px = expected_pixel(y[sy * y_stride + sx], u[ci], nv12 ? u[ci + 1] : v[ci], c.floor, c.matrix);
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

// ASF pictures convert with the matrix their frame states (VC-1 Advanced may
// state BT.709; the others leave BT.601).
TEST(YuvToRgba, AsfPicturesTakeTheirFramesMatrix) {
  for (ColourMatrix m : kMatrices) {
    wmv::YuvFrame f = wmv::YuvFrame::make(6, 4);
    f.matrix = m;
    for (size_t i = 0; i < f.y.size(); ++i) f.y[i] = uint8_t(40 + 9 * i);
    for (size_t i = 0; i < f.u.size(); ++i) {
      f.u[i] = uint8_t(60 + 25 * i);
      f.v[i] = uint8_t(200 - 21 * i);
    }
    std::vector<uint8_t> out;
    yuv420_to_rgba_scaled(f, 6, 4, out);
    ASSERT_EQ(out.size(), 6u * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 6; ++x) {
        const size_t c = (y / 2) * 3 + x / 2;
        const auto px = expected_pixel(f.y[y * 6 + x], f.u[c], f.v[c], 0, m);
        ASSERT_TRUE(std::equal(px.begin(), px.end(), out.begin() + (y * 6 + x) * 4)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace zantho
