// VC-1 transform, smoothing, deblocking, intensity and interpolation numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

#include "bit_writer.hpp"
#include "vc1/bitplane.hpp"
#include "vc1/dsp.hpp"
#include "vc1/transform.hpp"

namespace zantho::wmv::vc1 {
namespace {

TEST(Vc1Transform, DcOnlyBlocksAndTypes) {
  int32_t b[64] = {64};
  apply_wmv3_idct(b, 0, true);
  for (int v : b) EXPECT_EQ(v, 9);
  int32_t s[64] = {64};
  apply_wmv3_idct(s, 0, false);
  for (int v : s) EXPECT_EQ(v, 8);
  int32_t h[64] = {};
  for (int i = 0; i < 32; ++i) h[i] = 5;  // the top half keeps its values under type 1
  h[32] = 64;
  apply_wmv3_idct(h, 1, true);
  EXPECT_EQ(h[0], 5);
  EXPECT_EQ(h[31], 5);
  int32_t big[64] = {};
  big[0] = 0x7fffffff;  // hostile values wrap instead of overflowing
  apply_wmv3_idct(big, 9, true);
  apply_wmv3_idct(big, 7, false);
}

// Residual adds and block writes clamp per sample, for residuals of any
// size (the fast forms saturate to 16 bits on the way).
TEST(Vc1Blocks, ClampedAddsAndWritesAtEveryRange) {
  uint32_t seed = 4242;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 4;
  };
  static constexpr int64_t kEdges[] = {INT32_MIN, INT32_MIN + 1, -70000, -32769, -32768, -32767, -383, -256, -255,
                                       -129, -128, -1, 0, 1, 127, 128, 255, 256, 32767, 32768, 70000, INT32_MAX};
  for (int trial = 0; trial < 200; ++trial) {
    int32_t block[64];
    uint8_t pic[8 * 12], want[8 * 12];
    for (int k = 0; k < 64; ++k) {
      const uint32_t r = rnd();
      block[k] = r % 3 == 0 ? int32_t(kEdges[r / 3 % std::size(kEdges)]) : int32_t(int(r % 801) - 400);
    }
    for (auto& v : pic) v = uint8_t(rnd());
    const int bias = trial % 3 == 0 ? 128 : 0;
    const bool add = trial & 1;
    std::copy(std::begin(pic), std::end(pic), want);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j) {
        const int64_t b = block[8 * i + j];
        const int64_t v = add ? want[12 * i + j] + std::clamp<int64_t>(b, -255, 255) : b + bias;
        want[12 * i + j] = uint8_t(std::clamp<int64_t>(v, 0, 255));
      }
    if (add) add_block_clamped(pic, 12, block);
    else put_block_clamped(pic, 12, block, bias);
    ASSERT_EQ(std::vector<uint8_t>(pic, pic + 96), std::vector<uint8_t>(want, want + 96)) << "trial " << trial;
  }
}

// The integer transforms on four lanes at once must equal their column by
// column forms, rounding and wrapping included (hostile sizes too).
TEST(Vc1Transform, LanesMatchThePlainForms) {
  uint32_t seed = 99;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 3;
  };
  for (int trial = 0; trial < 600; ++trial) {
    int32_t a[64], b[64];
    const int kind = trial % 3;
    for (int k = 0; k < 64; ++k) {
      const uint32_t r = rnd();
      // Sparse small levels, dense dequantised ranges, and any 32-bit value.
      a[k] = kind == 0 ? (r % 4 == 0 ? int32_t(r % 129) - 64 : 0)
                       : (kind == 1 ? int32_t(r % 8191) - 4095 : int32_t(r * 2654435761u));
      b[k] = a[k];
    }
    // The 8x8 transform, then the halves (8x4 top or bottom, 4x8 left or right).
    const int form = trial % 5, at = form < 3 ? 0 : 4;
    if (form == 0) {
      idct8x8(a);
      idct8x8_plain(b);
    } else if (form % 2) {
      inv_trans_8x4_part(a, form == 1 ? 0 : 4);
      inv_trans_8x4_part_plain(b, form == 1 ? 0 : 4);
    } else {
      inv_trans_4x8_part(a, at);
      inv_trans_4x8_part_plain(b, at);
    }
    ASSERT_EQ(std::vector<int32_t>(a, a + 64), std::vector<int32_t>(b, b + 64)) << "trial " << trial << " form "
                                                                                  << form;
  }
}

TEST(Vc1Overlap, FlatBlocksAlternateRounding) {
  int32_t l[64], r[64];
  for (int i = 0; i < 64; ++i) l[i] = 10, r[i] = 20;
  h_s_overlap(l, r);
  EXPECT_EQ((std::vector<int>{l[6], l[7], r[0], r[1]}), (std::vector<int>{11, 12, 18, 19}));
  EXPECT_EQ((std::vector<int>{l[14], l[15], r[8], r[9]}), (std::vector<int>{11, 13, 17, 19}));
}

TEST(Vc1LoopFilter, OneLineAtTwoStrengths) {
  auto run = [](int pq) {
    std::vector<uint8_t> line(32, 0);
    for (int row = 0; row < 4; ++row)
      for (int i = 0; i < 8; ++i) line[size_t(row * 8 + i)] = i < 4 ? 100 : 110;
    loop_filter_edge(line.data(), 4, 8, 1, 4, pq);
    return line;
  };
  auto f = run(10);
  EXPECT_EQ(f[3], 102);
  EXPECT_EQ(f[4], 108);
  auto g = run(4);
  EXPECT_EQ(g[3], 100);
  EXPECT_EQ(g[4], 110);
}

// Edges whose lines lie one sample apart run eight lines at a time; any
// other spacing runs line by line. Spreading the same picture out (every
// sample two apart) must not change what the filter does to it, for edges
// of either direction, every strength and groups whose third line decides.
TEST(Vc1LoopFilter, EightLinesAtOnceMatchLineByLine) {
  constexpr int W = 32;
  uint32_t seed = 12345;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  int changed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // A step across the edge with small ripples, sometimes near 0 or 255.
    const int base = rnd(4) == 0 ? rnd(8) : (rnd(4) == 0 ? 248 + rnd(8) : rnd(256));
    const int step = rnd(41) - 20;
    const int pq = 1 + rnd(31);
    const bool vertical = trial & 1;
    const int len = (rnd(3) == 0) ? 4 : (rnd(2) ? 8 : 16);
    std::vector<uint8_t> a(size_t(W) * W), b(size_t(4) * W * W);
    for (int y = 0; y < W; ++y)
      for (int x = 0; x < W; ++x) {
        const int across = vertical ? x : y;
        int v = base + (across >= 8 ? step : 0) + rnd(5) - 2;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        a[size_t(y * W + x)] = uint8_t(v);
        b[size_t(y * 2 * W + 2 * x)] = uint8_t(v);
      }
    const std::vector<uint8_t> before = a;
    if (vertical) {
      loop_filter_edge(a.data(), 8, W, 1, len, pq);
      loop_filter_edge(b.data(), 16, 2 * W, 2, len, pq);
    } else {
      loop_filter_edge(a.data(), 8 * W, 1, W, len, pq);
      loop_filter_edge(b.data(), 8 * 2 * W, 2, 2 * W, len, pq);
    }
    for (int y = 0; y < W; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(a[size_t(y * W + x)], b[size_t(y * 2 * W + 2 * x)])
            << "trial " << trial << " at " << x << "," << y << " pq " << pq << " len " << len;
    changed += a != before;
  }
  EXPECT_GT(changed, 100);  // the cases do reach the filter
}

// The segment forms filter whole rows of block edges with halves switched on
// and off per block; they must do what the line-by-line filter does on the
// same halves in the same order (the edge right of a block before the one
// inside it, whose samples overlap).
TEST(Vc1LoopFilter, SegmentsAndStripsMatchLineByLine) {
  constexpr int W = 48, H = 16, kBlocks = W / 8;
  uint32_t seed = 777;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  int changed = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const bool strip = trial & 1, with_inner = trial & 2;
    const int pq = 1 + rnd(31);
    // A step every four samples across the edges with small ripples, some
    // pictures near 0. The copy b spreads every sample two apart, which
    // sends loop_filter_edge down its line-by-line path.
    std::vector<uint8_t> a(size_t(W) * H), b(size_t(4) * W * H);
    const int base = rnd(4) == 0 ? rnd(8) : rnd(256);
    int steps[W / 4];
    for (int& v : steps) v = rnd(31) - 15;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int v = base + steps[(strip ? x : y) / 4] + rnd(5) - 2;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        a[size_t(y * W + x)] = uint8_t(v);
        b[size_t(2 * y * 2 * W + 2 * x)] = uint8_t(v);
      }
    uint8_t bound[kBlocks], inner[kBlocks];
    for (int k = 0; k < kBlocks; ++k) {
      bound[k] = uint8_t(rnd(4));
      inner[k] = uint8_t(rnd(4));
    }
    const std::vector<uint8_t> before = a;
    auto groups = [&](int x, int y, bool vertical, unsigned lanes) {
      const ptrdiff_t pos = ptrdiff_t(2 * y) * 2 * W + 2 * x;
      const ptrdiff_t along = vertical ? 4 * W : 2, across = vertical ? 2 : 4 * W;
      for (int g = 0; g < 2; ++g)
        if (lanes & (1u << g)) loop_filter_edge(b.data(), pos + 4 * g * along, along, across, 4, pq);
    };
    if (strip) {
      loop_filter_strip(a.data() + 4 * W, W, bound, with_inner ? inner : nullptr, kBlocks, pq);
      for (int k = 0; k < kBlocks; ++k) {
        if (k + 1 < kBlocks) groups(8 * k + 8, 4, true, bound[k]);
        if (with_inner) groups(8 * k + 4, 4, true, inner[k]);
      }
    } else {
      loop_filter_row_segments(a.data() + 8 * W, W, bound, kBlocks, pq);
      for (int k = 0; k < kBlocks; ++k) groups(8 * k, 8, false, bound[k]);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        ASSERT_EQ(a[size_t(y * W + x)], b[size_t(2 * y * 2 * W + 2 * x)])
            << "trial " << trial << " at " << x << "," << y << " pq " << pq;
    changed += a != before;
  }
  EXPECT_GT(changed, 150);  // the cases do reach the filter
}

TEST(Vc1Intensity, ScaleAndShiftTable) {
  YuvFrame f = YuvFrame::make(2, 2);
  f.y = {0, 10, 200, 255};
  f.u = {0};
  f.v = {128};
  YuvFrame a = f;
  apply_ic(a, 0, 0);
  EXPECT_EQ(a.y, (std::vector<uint8_t>{255, 245, 55, 0}));
  EXPECT_EQ(a.u[0], 255);
  YuvFrame b = f;
  apply_ic(b, 32, 0);
  EXPECT_EQ(b.y, f.y);
  EXPECT_EQ(b.u, f.u);
  YuvFrame c = f;
  apply_ic(c, 32, 63);
  EXPECT_EQ(c.y, (std::vector<uint8_t>{0, 9, 199, 254}));
}

TEST(Vc1Interpolation, BilinearRoundingAndEdges) {
  const uint8_t src[4] = {1, 1, 0, 0};  // 2x2
  uint8_t out = 0;
  bilinear_block(&out, 1, src, 2, 2, 2, 0, 0, 1, 1, 4, 4, 8, true);
  EXPECT_EQ(out, 0);
  bilinear_block(&out, 1, src, 2, 2, 2, 0, 0, 1, 1, 4, 4, 8, false);
  EXPECT_EQ(out, 1);
  const uint8_t row[4] = {7, 1, 2, 3};
  uint8_t o[4];
  bilinear_block(o, 4, row, 4, 4, 1, -2, 0, 4, 1, 0, 0, 4, false);
  EXPECT_EQ((std::vector<int>{o[0], o[1], o[2], o[3]}), (std::vector<int>{7, 7, 7, 1}));
}

// Luma half samples (quarter-sample fraction 2) in pictures with rounding
// control give the exact (a + b) >> 1, and round up otherwise: a 0 beside an
// odd sample, in 8x8 and 16x16 blocks, along either axis, inside the plane and
// across its left or top edge (which repeats the border sample).
TEST(Vc1Interpolation, HalfSampleAveragesAreExact) {
  struct Case {
    const char* what;
    bool horizontal;
    int x, y, size;
    bool rnd;
    int at0, at1, at2;  // along the axis of the average
  };
  const Case cases[] = {
      {"horizontal, rounding control", true, 0, 0, 8, true, 13, 13, 13},
      {"horizontal, rounding up", true, 0, 0, 8, false, 14, 14, 14},
      {"horizontal, 16x16", true, 0, 0, 16, true, 13, 13, 13},
      {"horizontal, across the left edge", true, -1, 0, 8, true, 0, 13, 13},
      {"vertical, rounding control", false, 0, 0, 8, true, 13, 13, 13},
      {"vertical, from an odd row", false, 0, 1, 16, true, 13, 13, 13},
      {"vertical, rounding up", false, 0, 0, 16, false, 14, 14, 14},
      {"vertical, across the top edge", false, 0, -1, 8, true, 0, 13, 13},
  };
  constexpr int W = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t plane[W * W];
    for (int y = 0; y < W; ++y)
      for (int x = 0; x < W; ++x) plane[y * W + x] = uint8_t(((c.horizontal ? x : y) & 1) ? 27 : 0);
    uint8_t o[256];
    bilinear_block(o, c.size, plane, W, W, W, c.x, c.y, c.size, c.size, c.horizontal ? 2 : 0, c.horizontal ? 0 : 2, 4,
                   c.rnd);
    const int step = c.horizontal ? 1 : c.size;
    EXPECT_EQ((std::vector<int>{o[0], o[step], o[2 * step]}), (std::vector<int>{c.at0, c.at1, c.at2}));
  }
}

// Square 8- and 16-sample blocks take the fast path (in place inside the
// plane, a clamped window across its edge); other shapes go sample by sample.
// Both must give the same block, inside the plane and across every edge.
TEST(Vc1Interpolation, BilinearSquareBlocksMatchTheGeneralPath) {
  constexpr int W = 40, H = 24;
  std::vector<uint8_t> plane(size_t(W) * H);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t((i * 7919u) >> 3);
  uint32_t seed = 99;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int size = rnd(2) ? 8 : 16, f = rnd(2) ? 4 : 8;
    const int x = rnd(W + 40) - 20, y = rnd(H + 40) - 20, fx = rnd(f), fy = rnd(f);
    const bool r = rnd(2);
    uint8_t fast[256], slow[256];
    bilinear_block(fast, size, plane.data(), W, W, H, x, y, size, size, fx, fy, f, r);
    for (int half = 0; half < 2; ++half)  // two blocks half as tall
      bilinear_block(slow + half * size * size / 2, size, plane.data(), W, W, H, x, y + half * size / 2, size,
                     size / 2, fx, fy, f, r);
    ASSERT_EQ(std::vector<uint8_t>(fast, fast + size * size), std::vector<uint8_t>(slow, slow + size * size))
        << "trial " << trial << " at " << x << "," << y;
  }
}

// The one-direction bicubic filters against their taps, with the rounding
// of each direction and the clamp at both ends, inside the plane and across
// its edges.
TEST(Vc1Interpolation, OneDirectionBicubicMatchesItsTaps) {
  constexpr int W = 40, H = 24;
  std::vector<uint8_t> plane(size_t(W) * H);
  uint32_t seed = 7;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (auto& v : plane) v = uint8_t(rnd(3) == 0 ? (rnd(2) ? 0 : 255) : rnd(256));  // hard steps reach the clamp
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= W ? W - 1 : x);
    y = y < 0 ? 0 : (y >= H ? H - 1 : y);
    return int(plane[size_t(y * W + x)]);
  };
  static constexpr int kTaps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
  for (int trial = 0; trial < 300; ++trial) {
    const int size = rnd(2) ? 8 : 16, frac = 1 + rnd(3), r = rnd(2);
    const bool horizontal = rnd(2);
    const int x = rnd(W + 30) - 15, y = rnd(H + 30) - 15;
    uint8_t out[256];
    bicubic_block(out, size, plane.data(), W, W, H, x, y, size, horizontal ? frac : 0, horizontal ? 0 : frac, r);
    const int shift = frac == 2 ? 4 : 6;
    const int round = (frac == 2 ? 8 : 32) - (horizontal ? r : 1 - r);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) {
        int sum = 0;
        for (int k = 0; k < 4; ++k)
          sum += kTaps[frac][k] * (horizontal ? at(x + j - 1 + k, y + i) : at(x + j, y + i - 1 + k));
        const int want = std::clamp((sum + round) >> shift, 0, 255);
        ASSERT_EQ(out[i * size + j], want) << "trial " << trial << " at " << j << "," << i;
      }
  }
}

// Both fractions non-zero: a vertical pass kept in 16 bits with its own
// rounding, then the horizontal one, against the taps at every fraction pair,
// inside the plane and across its edges.
TEST(Vc1Interpolation, TwoDirectionBicubicMatchesItsTaps) {
  constexpr int W = 40, H = 24;
  std::vector<uint8_t> plane(size_t(W) * H);
  uint32_t seed = 31;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (auto& v : plane) v = uint8_t(rnd(3) == 0 ? (rnd(2) ? 0 : 255) : rnd(256));
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= W ? W - 1 : x);
    y = y < 0 ? 0 : (y >= H ? H - 1 : y);
    return int(plane[size_t(y * W + x)]);
  };
  static constexpr int kTaps[4][4] = {{0, 0, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
  static constexpr int kShift[4] = {0, 5, 1, 5};
  for (int trial = 0; trial < 600; ++trial) {
    const int size = rnd(2) ? 8 : 16, fx = 1 + rnd(3), fy = 1 + rnd(3), r = rnd(2);
    const int x = rnd(W + 30) - 15, y = rnd(H + 30) - 15;
    uint8_t out[256];
    bicubic_block(out, size, plane.data(), W, W, H, x, y, size, fx, fy, r);
    const int sh1 = (kShift[fx] + kShift[fy]) >> 1;
    const int r1 = (1 << (sh1 - 1)) + r - 1;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
          int v = 0;
          for (int m = 0; m < 4; ++m) v += kTaps[fy][m] * at(x + j - 1 + k, y + i - 1 + m);
          sum += kTaps[fx][k] * ((v + r1) >> sh1);
        }
        const int want = std::clamp((sum + 64 - r) >> 7, 0, 255);
        ASSERT_EQ(out[i * size + j], want) << "trial " << trial << " fx " << fx << " fy " << fy << " at " << j
                                           << "," << i;
      }
  }
}

TEST(Vc1Bitplane, TilingsAndModes) {
  using test::bits;
  struct Case {
    uint32_t w, h;
    std::string code;
    std::vector<uint8_t> plane;
    bool raw;
  };
  const Case cases[] = {
      {2, 2, "0 0000", {0, 0, 0, 0}, true},                              // raw: INVERT then IMODE only
      {3, 1, "0 10 1 11", {1, 1, 1}, false},                              // Norm-2, odd: one bit then a pair
      {2, 2, "1 001 0 0", {1, 1, 1, 1}, false},                           // Diff-2 with INVERT, zero residuals
      {3, 3, "0 11 1 1 1 111", {1, 1, 1, 0, 0, 0, 0, 0, 0}, false},       // Norm-6 3x2 tile + row skip of row 0
      {2, 2, "0 010 1 10 0", {1, 0, 0, 0}, false},                        // row skip
      {2, 2, "0 011 1 10 0", {1, 0, 0, 0}, false},                        // column skip
  };
  for (const auto& c : cases) {
    auto data = bits(c.code + " 00000000");
    codec::BitReader br(data);
    auto bp = Bitplane::decode(br, c.w, c.h);
    ASSERT_TRUE(bp) << c.code;
    EXPECT_EQ(bp->raw, c.raw) << c.code;
    if (!c.raw) {
      EXPECT_EQ(bp->plane, c.plane) << c.code;
    }
  }
}

}  // namespace
}  // namespace zantho::wmv::vc1
