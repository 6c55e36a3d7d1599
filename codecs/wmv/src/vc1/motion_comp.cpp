// VC-1 motion compensation: one-vector and four-vector luma, chroma, and the
// average of a forward and a backward prediction.
#include <algorithm>

#include "vc1/dsp.hpp"
#include "vc1/frame_decoder.hpp"

namespace zantho::wmv::vc1 {

namespace {
inline int clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Halves a quarter-sample luma component for chroma, rounding up only when the low two bits are 3:
// 7 gives 4, 5 gives 2, -1 gives 0.
inline int chroma_of(int v) { return (v + ((v & 3) == 3 ? 1 : 0)) >> 1; }
}  // namespace

// A negative `block` predicts the whole 16x16 macroblock; 0..3 picks an 8x8 quadrant, bit 0 the
// column and bit 1 the row, so block 3 starts 8 samples right of and below the macroblock corner.
void FrameDecoder::mc_luma(const YuvFrame& ref, int mb_x, int mb_y, Mv mv, int block, MvMode mode, uint8_t* to) {
  const int size = block < 0 ? 16 : 8;
  const int ox = 16 * mb_x + (block < 0 ? 0 : 8 * (block & 1));
  const int oy = 16 * mb_y + (block < 0 ? 0 : 8 * (block >> 1));
  // The arithmetic shift floors, so a component of -5 moves the source two whole samples back (-2)
  // and leaves fraction 3.
  int sx = ox + (mv.x >> 2), sy = oy + (mv.y >> 2);
  // Non-Advanced streams clamp to the macroblock grid; Advanced clamps to the coded size, with a
  // lower bound of -17 across and -18 down.
  if (seq.profile != Profile::Advanced) {
    sx = clip(sx, -16, int(mb_w_) * 16);
    sy = clip(sy, -16, int(mb_h_) * 16);
  } else {
    sx = clip(sx, -17, int(width_));
    sy = clip(sy, -18, int(height_) + 1);
  }
  const int pw = int(out_.width);
  // With `to` the prediction goes to a 16-wide scratch buffer; without it, straight into the
  // output picture at this block.
  uint8_t* dst = to ? to : out_.y.data() + ptrdiff_t(oy) * pw + ox;
  const ptrdiff_t ds = to ? 16 : pw;
  // The bilinear path keeps only the half-sample bit of each component (mv & 2), so quarter
  // positions are dropped; bicubic gets the full fraction 0..3.
  if (mode == MvMode::HalfBilinear)
    bilinear_block(dst, ds, ref.y.data(), pw, int(width_), int(height_), sx, sy, size, size, mv.x & 2, mv.y & 2, 4,
                   rnd_ != 0);
  else
    bicubic_block(dst, ds, ref.y.data(), pw, int(width_), int(height_), sx, sy, size, mv.x & 3, mv.y & 3, rnd_);
}

void FrameDecoder::mc_chroma(const YuvFrame& ref, int mb_x, int mb_y, Mv mv, bool second, uint8_t* to_u,
                             uint8_t* to_v) {
  // Under fast_uvmc an odd chroma component is made even: the first prediction rounds toward zero
  // (3 to 2, -3 to -2), the second away from it (3 to 4, -3 to -4).
  int cx = chroma_of(mv.x), cy = chroma_of(mv.y);
  if (seq.fast_uvmc) {
    if (second) {
      cx += cx < 0 ? -(cx & 1) : (cx & 1);
      cy += cy < 0 ? -(cy & 1) : (cy & 1);
    } else {
      cx += cx < 0 ? (cx & 1) : -(cx & 1);
      cy += cy < 0 ? (cy & 1) : -(cy & 1);
    }
  }
  // The chroma vector is in quarter chroma samples: its integer part moves the 8x8 block and its
  // low two bits, doubled to 0, 2, 4 or 6, form the fraction.
  int sx = 8 * mb_x + (cx >> 2), sy = 8 * mb_y + (cy >> 2);
  if (seq.profile != Profile::Advanced) {
    sx = clip(sx, -8, int(mb_w_) * 8);
    sy = clip(sy, -8, int(mb_h_) * 8);
  } else {
    sx = clip(sx, -8, int(width_ >> 1));
    sy = clip(sy, -8, int(height_ >> 1));
  }
  // Chroma planes are half as wide as luma, so the chroma stride is half the luma stride.
  const int cw = int(out_.width / 2);
  // A picture one sample wide or high still has one chroma column or row to
  // repeat (half of 1 would leave none, and the edge copy would read before it).
  const int ew = std::max(1, int(width_ >> 1)), eh = std::max(1, int(height_ >> 1));
  const ptrdiff_t off = ptrdiff_t(8 * mb_y) * cw + 8 * mb_x;
  const ptrdiff_t ds = to_u ? 8 : cw;
  bilinear_block(to_u ? to_u : out_.u.data() + off, ds, ref.u.data(), cw, ew, eh, sx, sy, 8, 8, (cx & 3) * 2,
                 (cy & 3) * 2, 8, rnd_ != 0);
  bilinear_block(to_v ? to_v : out_.v.data() + off, ds, ref.v.data(), cw, ew, eh, sx, sy, 8, 8, (cx & 3) * 2,
                 (cy & 3) * 2, 8, rnd_ != 0);
}

// Collects, in block order 0..3, the vectors of the luma blocks that are not intra and derives one
// chroma vector from them.
void FrameDecoder::mc_4mv_chroma(const YuvFrame& ref, int mb_x, int mb_y) {
  int xs[4], ys[4], n = 0;
  for (int k = 0; k < 4; ++k) {
    if (intra_[blk(mb_x, mb_y, k)]) continue;
    // block_mv_ is a grid of 8x8 block vectors, 2 * mb_w_ entries per row.
    const Mv& v = block_mv_[size_t(2 * mb_y + (k >> 1)) * (2 * mb_w_) + size_t(2 * mb_x + (k & 1))];
    xs[n] = v.x;
    ys[n] = v.y;
    ++n;
  }
  // Median of three: for 1, 5, 3 it returns max(1, min(5, 3)) = 3.
  auto mid3 = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
  // Mean of the two middle values, truncated toward zero: for 1, 4, 6, 9 it is (4 + 6) / 2 = 5.
  auto mid4 = [](int a, int b, int c, int d) {
    return (std::min(std::max(a, b), std::max(c, d)) + std::max(std::min(a, b), std::min(c, d))) / 2;
  };
  Mv t;
  const size_t m = mbi(mb_x, mb_y);
  if (n < 2) {
    // Chroma is intra; B direct mode sees a zero vector here.
    mb_mv_[m] = Mv{};
    chroma_mv_[m] = Mv{};
    return;
  }
  // Two vectors are averaged with truncation toward zero: 3 and 4 give 3.
  if (n == 2) t = Mv{(xs[0] + xs[1]) / 2, (ys[0] + ys[1]) / 2};
  else if (n == 3) t = Mv{mid3(xs[0], xs[1], xs[2]), mid3(ys[0], ys[1], ys[2])};
  else t = Mv{mid4(xs[0], xs[1], xs[2], xs[3]), mid4(ys[0], ys[1], ys[2], ys[3])};
  mc_chroma(ref, mb_x, mb_y, t, false);
  mb_mv_[m] = t;
  chroma_mv_[m] = Mv{chroma_of(t.x), chroma_of(t.y)};
}

void FrameDecoder::mc_blend(int mb_x, int mb_y, Mv fwd, Mv bwd) {
  // The forward prediction goes to the picture, the backward one aside (with
  // the averaging form of the half-sample filter), then their rounded-up mean.
  const MvMode mode = hdr_.mvmode_eff;
  mc_luma(ref_, mb_x, mb_y, fwd, -1, mode);
  mc_chroma(ref_, mb_x, mb_y, fwd, false);
  // Scratch for one macroblock: 16x16 luma and 8x8 for each chroma plane, strides 16 and 8 as
  // mc_luma and mc_chroma use them.
  alignas(16) uint8_t by[256], bu[64], bv[64];
  mc_luma(ref_b_, mb_x, mb_y, bwd, -1, mode, by);
  // second = true selects the away-from-zero rounding of the fast_uvmc path.
  mc_chroma(ref_b_, mb_x, mb_y, bwd, true, bu, bv);
  const int pw = int(out_.width), cw = pw / 2;
  average_into(out_.y.data() + ptrdiff_t(16 * mb_y) * pw + 16 * mb_x, pw, by, 16, 16, 16);
  average_into(out_.u.data() + ptrdiff_t(8 * mb_y) * cw + 8 * mb_x, cw, bu, 8, 8, 8);
  average_into(out_.v.data() + ptrdiff_t(8 * mb_y) * cw + 8 * mb_x, cw, bv, 8, 8, 8);
}

}  // namespace zantho::wmv::vc1
