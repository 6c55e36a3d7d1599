// Inverse transforms and motion compensation.
#include <gtest/gtest.h>

#include "wmv2_dsp.hpp"

namespace zantho::wmv {
namespace {

TEST(Wmv2Idct, DcOnlyBlocks) {
  uint8_t out[64] = {};
  int16_t block[64] = {8};
  wmv2_idct_put(out, 8, block);
  for (uint8_t v : out) EXPECT_EQ(v, 1);

  uint8_t simple[64] = {};
  int16_t dc64[64] = {64};
  simple_idct_put(simple, 8, dc64);
  for (uint8_t v : simple) EXPECT_EQ(v, 8);

  // 8x4 half with a DC only: rows take the shortcut (x8), the 4-point
  // columns give (512 * 2896 + 65536) >> 17 = 11.
  uint8_t half[64] = {};
  int16_t dc[64] = {64};
  simple_idct84_add(half, 8, dc);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(half[i], 11) << i;
  for (int i = 32; i < 64; ++i) EXPECT_EQ(half[i], 0) << i;
}

TEST(Wmv2Idct, HostileCoefficientsStayDefined) {
  // Extreme values overflow 32-bit intermediates; the result must still be
  // computed without undefined behaviour (checked by the sanitizer build).
  int16_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = (i & 1) ? int16_t(-32768) : int16_t(32767);
  uint8_t out[64] = {};
  wmv2_idct_add(out, 8, block);
  for (int i = 0; i < 64; ++i) block[i] = (i & 1) ? int16_t(-32768) : int16_t(32767);
  simple_idct48_add(out, 8, block);
  for (int i = 0; i < 64; ++i) block[i] = (i & 1) ? int16_t(-32768) : int16_t(32767);
  simple_idct84_add(out, 8, block);
  for (int i = 0; i < 64; ++i) block[i] = (i & 1) ? int16_t(-32768) : int16_t(32767);
  simple_idct_add(out, 8, block);
  SUCCEED();
}

WorkPicture gradient(int mb_w, int mb_h) {
  WorkPicture p;
  p.allocate(mb_w, mb_h);
  for (int y = 0; y < p.y.height; ++y)
    for (int x = 0; x < p.y.width; ++x) p.y.row(y)[x] = uint8_t(x * 7 + y * 3);
  return p;
}

TEST(Wmv2Mc, VectorsOutsideThePictureRepeatTheBorder) {
  WorkPicture ref = gradient(2, 2), out;
  out.allocate(2, 2);
  motion_compensate_mb(out, ref, 0, 0, -63 * 2, 0, false);  // far left, whole samples
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(out.y.row(y)[x], ref.y.row(y)[0]);
  // Pictures narrower than the filter reach predict through clamped reads.
  WorkPicture tiny = gradient(1, 1), dst;
  dst.allocate(1, 1);
  wmv2_mspel_motion_mb(dst, tiny, 0, 0, 5, -7, 1, false, 8, 8);
  wmv2_mspel_motion_mb(dst, tiny, 0, 0, 63, 63, 0, true, 8, 8);
  SUCCEED();
}

TEST(Wmv2Mc, MspelOnAFlatAreaAndRounding) {
  WorkPicture ref, out;
  ref.allocate(2, 2);
  out.allocate(2, 2);
  std::fill(ref.y.data.begin(), ref.y.data.end(), 100);
  wmv2_mspel_motion_mb(out, ref, 0, 0, 1, 0, 0, false, 32, 32);  // half sample: the filter
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(out.y.row(y)[x], 100);
  // Bilinear half-sample averages round up, or down in no-rounding pictures.
  for (int x = 0; x < ref.y.width; ++x)
    for (int y = 0; y < ref.y.height; ++y) ref.y.row(y)[x] = uint8_t(100 + (x & 1));
  motion_compensate_mb(out, ref, 0, 0, 1, 0, false);
  EXPECT_EQ(out.y.row(0)[0], 101);
  motion_compensate_mb(out, ref, 0, 0, 1, 0, true);
  EXPECT_EQ(out.y.row(0)[0], 100);
}

// In no-rounding pictures the half samples are the exact averages, rounding
// down: (a + b) >> 1 in one direction, (a + b + c + d + 1) >> 2 in both. A 0
// beside an odd sample is where a lowered-operand shortcut (one operand less
// one, saturating, then rounding up) would give one more. Luma (16x16) and
// chroma (8x8) alike, along either axis and from either phase of the rows.
TEST(Wmv2Mc, NoRoundingHalfSamplesAverageExactly) {
  struct Case {
    const char* what;
    int mx, my;
    bool no_rounding;
    int (*sample)(int x, int y);
    int at00, at10, at01;  // output at (0,0), (1,0), (0,1), luma and chroma
  };
  auto cols = [](int x, int) { return x & 1 ? 27 : 0; };
  auto odd_rows_zero = [](int, int y) { return y & 1 ? 0 : 27; };
  auto even_rows_zero = [](int, int y) { return y & 1 ? 27 : 0; };
  const Case cases[] = {
      {"horizontal, left 0", 1, 0, true, cols, 13, 13, 13},
      {"horizontal, rounding", 1, 0, false, cols, 14, 14, 14},
      {"vertical, odd rows 0", 0, 1, true, odd_rows_zero, 13, 13, 13},
      {"vertical, even rows 0", 0, 1, true, even_rows_zero, 13, 13, 13},
      {"vertical, rounding", 0, 1, false, odd_rows_zero, 14, 14, 14},
      {"both directions", 1, 1, true, cols, 13, 13, 13},
      {"both directions, rounding", 1, 1, false, cols, 14, 14, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkPicture ref, out;
    ref.allocate(2, 2);
    out.allocate(2, 2);
    for (Plane* p : {&ref.y, &ref.u, &ref.v})
      for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) p->row(y)[x] = uint8_t(c.sample(x, y));
    // A chroma vector is the luma one halved: 1 keeps it a half sample.
    motion_compensate_mb(out, ref, 0, 0, c.mx, c.my, c.no_rounding);
    for (const Plane* p : {&out.y, &out.u}) {
      EXPECT_EQ(p->row(0)[0], c.at00);
      EXPECT_EQ(p->row(0)[1], c.at10);
      EXPECT_EQ(p->row(1)[0], c.at01);
    }
  }
}

// The quarter positions average the sample with the filtered half sample
// rounding up, in every picture: streams made by the real encoder (smooth.wmv's
// mspel P pictures) match the reference decoder only this way.
TEST(Wmv2Mc, MspelQuarterPositionsAverageRoundingUp) {
  WorkPicture ref, out;
  ref.allocate(2, 2);
  out.allocate(2, 2);
  // A step 0 | 101 between columns 7 and 8: the half-sample filter gives 51
  // at column 7, so the average with the sample 0 is 25.5.
  for (int y = 0; y < ref.y.height; ++y)
    for (int x = 0; x < ref.y.width; ++x) ref.y.row(y)[x] = x < 8 ? 0 : 101;
  for (bool no_rounding : {false, true}) {
    // Sub-position 1: average of the sample and the half sample to its right.
    wmv2_mspel_motion_mb(out, ref, 0, 0, 0, 0, 1, no_rounding, 32, 32);
    EXPECT_EQ(out.y.row(3)[7], 26) << no_rounding;
    EXPECT_EQ(out.y.row(3)[6], 0) << no_rounding;
  }
}

}  // namespace
}  // namespace zantho::wmv
