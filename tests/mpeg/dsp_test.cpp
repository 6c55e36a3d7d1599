// Pixel work: inverse DCT, motion-compensated prediction and colour conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "mpeg/convert.hpp"
#include "mpeg/video/motion.hpp"
#include "video/idct.hpp"

namespace zantho::mpeg2::test {
namespace {

TEST(Idct, DcOnlyBlockIsFlat) {
  std::array<int16_t, 64> block{};
  block[0] = 1024;
  std::array<uint8_t, 64> out{};
  simple_idct_put(out.data(), 8, block.data());
  for (uint8_t v : out) EXPECT_EQ(v, 128);
  // Adding clamps at both ends.
  std::array<uint8_t, 64> add;
  add.fill(250);
  block = {};
  block[0] = 1024;
  simple_idct_add(add.data(), 8, block.data());
  for (uint8_t v : add) EXPECT_EQ(v, 255);
  add.fill(3);
  block = {};
  block[0] = -1024;
  simple_idct_add(add.data(), 8, block.data());
  for (uint8_t v : add) EXPECT_EQ(v, 0);
}

// The vector transform against the row-then-column form, for put and add, over
// blocks a stream gives (coefficients within +-2048, sparse, rows holding only
// their first coefficient, the mismatch bit) and wild 16-bit blocks whose row
// results wrap: every output sample must match.
TEST(Idct, VectorFormMatchesThePlainOne) {
  uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  struct Kind {
    const char* name;
    int lo, hi;     // coefficient range
    int per_mille;  // chance of each coefficient being non-zero
    bool dc_rows;   // only the first coefficient of some rows
  };
  const Kind kinds[] = {
      {"sparse", -2048, 2047, 60, false}, {"dense", -2048, 2047, 1000, false}, {"small", -4, 4, 300, false},
      {"dc rows", -2048, 2047, 500, true}, {"wild", -32768, 32767, 700, true}, {"extremes", -32768, -32768, 1000, false},
  };
  for (const Kind& k : kinds) {
    for (int iter = 0; iter < 3000; ++iter) {
      std::array<int16_t, 64> block{};
      for (int i = 0; i < 64; ++i) {
        if (int(rnd() % 1000) >= k.per_mille) continue;
        int v = k.lo + int(rnd() % uint32_t(k.hi - k.lo + 1));
        if (k.lo == k.hi) v = (rnd() & 1) ? -32768 : 32767;
        block[size_t(i)] = int16_t(v);
      }
      if (k.dc_rows)
        for (int r = 0; r < 8; ++r)
          if (rnd() & 1) std::fill(block.begin() + 8 * r + 1, block.begin() + 8 * r + 8, int16_t(0));
      if (iter % 7 == 0) block[63] = int16_t(block[63] ^ 1);
      for (bool add : {false, true}) {
        // A destination with other rows around the block, which must stay untouched.
        std::vector<uint8_t> fast(8 * 24), plain;
        for (auto& v : fast) v = uint8_t(rnd());
        plain = fast;
        auto b1 = block, b2 = block;
        if (add) {
          simple_idct_add(fast.data() + 24 * 0 + 4, 24, b1.data());
          simple_idct_add_plain(plain.data() + 4, 24, b2.data());
        } else {
          simple_idct_put(fast.data() + 4, 24, b1.data());
          simple_idct_put_plain(plain.data() + 4, 24, b2.data());
        }
        ASSERT_EQ(fast, plain) << k.name << " iteration " << iter << (add ? " add" : " put");
      }
    }
  }
}

// Every block shape, half-sample position and mode of the vector prediction
// against the sample-at-a-time form, on random samples (the four-sample
// average's rounding shows only on such data).
TEST(Motion, VectorPredictionMatchesThePlainOne) {
  uint32_t seed = 777;
  auto rnd = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  const ptrdiff_t ss = 40, ds = 24;
  for (int bw : {16, 8})
    for (int bh : {16, 8, 4})
      for (int dxy = 0; dxy < 4; ++dxy)
        for (bool average : {false, true})
          for (int iter = 0; iter < 20; ++iter) {
            std::vector<uint8_t> src(size_t(ss) * 20), fast(size_t(ds) * 20), plain;
            for (auto& v : src) v = uint8_t(iter < 2 ? (iter ? 255 : 0) : rnd());
            for (auto& v : fast) v = uint8_t(rnd());
            plain = fast;
            predict_block(dxy, average, fast.data() + 3, ds, src.data() + 5, ss, bw, bh);
            predict_block_plain(dxy, average, plain.data() + 3, ds, src.data() + 5, ss, bw, bh);
            ASSERT_EQ(fast, plain) << bw << "x" << bh << " dxy " << dxy << (average ? " average" : " put");
          }
}

// The area copy against its definition (each sample the plane's sample at the
// clamped position), for areas inside, across each edge and corner, far
// outside, and wider or taller than the plane itself.
TEST(Motion, EdgeCopyRepeatsTheNearestSample) {
  struct Case {
    int x, y, w, h, plane_w, plane_h;
  };
  const Case cases[] = {
      {3, 2, 17, 17, 32, 24},   {-5, 4, 17, 9, 32, 24},   {20, 4, 17, 9, 32, 24},  {4, -7, 9, 17, 32, 24},
      {4, 15, 9, 17, 32, 24},   {-9, -9, 17, 17, 32, 24}, {25, 18, 17, 17, 32, 24}, {-100, 50, 17, 17, 32, 24},
      {500, -300, 9, 9, 32, 24}, {-3, -2, 17, 17, 8, 6},  {0, 0, 17, 17, 1, 1},    {16, 8, 17, 17, 32, 24},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> plane(size_t(c.plane_w + 3) * size_t(c.plane_h));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> out(17 * 17, 0xEE);
    emulated_edge_mc(out.data(), plane.data(), 17, c.plane_w + 3, c.w, c.h, c.x, c.y, c.plane_w, c.plane_h);
    for (int j = 0; j < 17; ++j)
      for (int i = 0; i < 17; ++i) {
        int want = 0xEE;
        if (i < c.w && j < c.h)
          want = plane[size_t(std::clamp(c.y + j, 0, c.plane_h - 1)) * size_t(c.plane_w + 3) +
                       size_t(std::clamp(c.x + i, 0, c.plane_w - 1))];
        ASSERT_EQ(out[size_t(j) * 17 + size_t(i)], want) << c.x << "," << c.y << " at " << i << "," << j;
      }
  }
}

// A 32x32 4:2:0 frame whose luma sample is f(x, y) and chroma g(x, y).
Frame pattern_frame(int (*luma)(int, int), int (*chroma)(int, int)) {
  Frame f = Frame::create(32, 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) f.y[size_t(y) * 32 + size_t(x)] = uint8_t(luma(x, y));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) f.cb[size_t(y) * 16 + size_t(x)] = f.cr[size_t(y) * 16 + size_t(x)] = uint8_t(chroma(x, y));
  return f;
}

TEST(Motion, VectorLeftOfThePictureRepeatsTheEdgeColumn) {
  Frame ref = pattern_frame([](int x, int y) { return 10 * y + x; }, [](int x, int y) { return 100 + y; });
  Frame dst = Frame::create(32, 32, 0);
  MotionCompensator mc;
  mc.mpeg_motion(dst, MotionCompensator::kFrame, ref, MotionCompensator::kFrame, 0, 0, -20, 0, 16, false);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(dst.y[size_t(y) * 32 + size_t(x)], 10 * y + std::max(0, x - 10));
}

TEST(Motion, HalfSamplesOfAFlatAreaStayFlat) {
  Frame ref = pattern_frame([](int, int) { return 77; }, [](int, int) { return 90; });
  for (bool average : {false, true}) {
    Frame dst = pattern_frame([](int, int) { return 77; }, [](int, int) { return 90; });
    MotionCompensator mc;
    mc.mpeg_motion(dst, MotionCompensator::kFrame, ref, MotionCompensator::kFrame, 1, 1, 3, -5, 16, average);
    for (uint8_t v : dst.y) ASSERT_EQ(v, 77);
    for (uint8_t v : dst.cb) ASSERT_EQ(v, 90);
  }
}

TEST(Motion, ChromaVectorIsHalvedTowardZero) {
  // Luma vector (-3, 5) gives chroma (-1, 2): half a sample left, one line down.
  Frame ref = pattern_frame([](int, int) { return 0; }, [](int x, int y) { return 8 * x + 16 * y; });
  Frame dst = Frame::create(32, 32, 0);
  MotionCompensator mc;
  mc.mpeg_motion(dst, MotionCompensator::kFrame, ref, MotionCompensator::kFrame, 1, 16, -3, 5, 16, false);
  for (int y = 0; y < 7; ++y)  // (the last row reads below the plane)
    for (int x = 0; x < 8; ++x) {
      int sx = 8 + x - 1, sy = 8 + y + 1;
      int a = ref.cb[size_t(sy) * 16 + size_t(sx)], b = ref.cb[size_t(sy) * 16 + size_t(sx + 1)];
      ASSERT_EQ(dst.cb[size_t(8 + y) * 16 + size_t(8 + x)], (a + b + 1) >> 1) << x << "," << y;
    }
}

TEST(Motion, FieldPredictionReadsOneFieldOfTheReference) {
  // Reference: even lines 50, odd lines 200. Predicting the top field of the
  // destination from the bottom field of the reference gives 200 on even lines.
  Frame ref = pattern_frame([](int, int y) { return y % 2 ? 200 : 50; }, [](int, int) { return 128; });
  Frame dst = Frame::create(32, 32, 0);
  MotionCompensator mc;
  mc.mpeg_motion(dst, 0, ref, 1, 0, 0, 0, 0, 8, false);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(dst.y[size_t(y) * 32], y % 2 ? 0 : 200) << y;
}

TEST(Convert, Bt601LimitedRange) {
  struct Case {
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> rgb;
  };
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},     {0, 128, 128, {0, 0, 0}},       {235, 128, 128, {255, 255, 255}},
      {255, 128, 128, {255, 255, 255}}, {81, 90, 240, {255, 0, 0}},  {145, 54, 34, {0, 255, 0}},
  };
  for (const auto& c : cases) {
    Frame f = Frame::create(16, 16, 0);
    std::fill(f.y.begin(), f.y.end(), c.y);
    std::fill(f.cb.begin(), f.cb.end(), c.cb);
    std::fill(f.cr.begin(), f.cr.end(), c.cr);
    std::vector<uint8_t> rgba(16 * 16 * 4);
    ASSERT_TRUE(frame_to_rgba_bt601_limited(f, rgba));
    EXPECT_NEAR(rgba[0], c.rgb[0], 1) << int(c.y);
    EXPECT_NEAR(rgba[1], c.rgb[1], 1) << int(c.y);
    EXPECT_NEAR(rgba[2], c.rgb[2], 1) << int(c.y);
    EXPECT_EQ(rgba[3], 255);
  }
}

// BT.709's limited-range primaries come out pure in a frame that states
// BT.709; the BT.601 routine and a frame that states nothing keep BT.601.
TEST(Convert, TheFramesMatrix) {
  struct Case {
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> rgb;
  };
  const Case cases[] = {
      {63, 102, 240, {255, 0, 0}},
      {173, 42, 26, {0, 255, 0}},
      {32, 240, 118, {0, 0, 255}},
      {235, 128, 128, {255, 255, 255}},
  };
  for (uint8_t chroma_index : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    for (const auto& c : cases) {
      Frame f = Frame::create(16, 16, chroma_index);
      std::fill(f.y.begin(), f.y.end(), c.y);
      std::fill(f.cb.begin(), f.cb.end(), c.cb);
      std::fill(f.cr.begin(), f.cr.end(), c.cr);
      std::vector<uint8_t> stated(16 * 16 * 4), bt601(stated.size()), unstated(stated.size());
      ASSERT_TRUE(frame_to_rgba_limited(f, unstated));
      f.matrix = codec::ColourMatrix::Bt709;
      ASSERT_TRUE(frame_to_rgba_limited(f, stated));
      ASSERT_TRUE(frame_to_rgba_bt601_limited(f, bt601));
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(stated[size_t(ch)], c.rgb[size_t(ch)], 1) << int(c.y) << " " << ch;
      EXPECT_EQ(stated[3], 255);
      EXPECT_EQ(unstated, bt601) << int(c.y);
      if (c.y != 235) {
        EXPECT_NE(bt601, stated) << int(c.y);
      }
    }
  }
}

TEST(Convert, ChromaSitesAndCropping) {
  for (uint8_t chroma_index : {uint8_t(0), uint8_t(1)}) {
    Frame f = Frame::create(16, 16, chroma_index);
    f.display_width = 13;
    f.display_height = 11;
    std::fill(f.y.begin(), f.y.end(), 128);
    for (size_t i = 0; i < f.cr.size(); ++i) f.cr[i] = uint8_t(100 + i);
    std::vector<uint8_t> rgba(13 * 11 * 4);
    ASSERT_TRUE(frame_to_rgba_bt601_limited(f, rgba));
    auto red = [&](int x, int y) { return rgba[(size_t(y) * 13 + size_t(x)) * 4]; };
    // Horizontally adjacent pixels share a sample; 4:2:0 also vertical pairs.
    EXPECT_EQ(red(2, 2), red(3, 2));
    if (chroma_index == 0)
      EXPECT_EQ(red(2, 2), red(2, 3));
    else
      EXPECT_NE(red(2, 2), red(2, 3));
    EXPECT_NE(red(2, 2), red(4, 2));
  }
}

}  // namespace
}  // namespace zantho::mpeg2::test
