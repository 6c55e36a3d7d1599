// VC-1 P macroblocks: modes, motion-vector differences and prediction, the
// inter residual with variable transform size.
#include <algorithm>
#include <cstdlib>

#include "vc1/dsp.hpp"
#include "vc1/frame_decoder.hpp"
#include "vc1/header_bits.hpp"
#include "vc1/scan_tables.hpp"
#include "vc1/transform.hpp"

namespace zantho::wmv::vc1 {

namespace {
DecoderError bad(const std::string& text) { return DecoderError::invalid(text); }
// Magnitude of the quantizer, forced into 1..31: -40 gives 31 and 0 gives 1.
inline int32_t clamp_q(int32_t m) {
  int32_t q = std::abs(m);
  return q < 1 ? 1 : (q > 31 ? 31 : q);
}
inline int mid3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
// Row chosen by the pquant class maps a TTBLK code to a transform type: 0 is 8x8, 3 a pair of 8x4,
// 6 a pair of 4x8, 7 four 4x4; 1 and 2 are 8x4 and 4 and 5 are 4x8 with only one half coded.
constexpr uint8_t kTtblkToType[3][8] = {{3, 6, 0, 7, 2, 1, 4, 5}, {0, 4, 5, 7, 3, 6, 1, 2}, {0, 6, 7, 1, 4, 5, 3, 2}};
// A group gives a base offset and a bit count; the value is offset plus the bits shifted right
// once, with the low bit as sign. Group 3 with bits 0101 gives 7 + 2 = 9, negated to -9.
constexpr int kMvOffset[6] = {0, 1, 3, 7, 15, 31};
constexpr int kMvSize[6] = {0, 2, 3, 4, 5, 8};
}  // namespace

// (dmv_x, dmv_y, intra, more present)
Expected<std::array<int32_t, 4>> FrameDecoder::read_mvdata(BitReader& br) {
  const size_t at = br.bits_read();
  auto sym = codes_.mvdata[hdr_.mvtab & 3].decode(br);
  if (!sym)
    return bad("invalid WMV3 MVDATA VLC at bit " + std::to_string(at) + " (left=" + std::to_string(br.bits_left()) +
               ")");
  // Indices above 36 also carry the coded-residual flag and wrap down by 37, so index 40 is 3 with
  // more = 1.
  int index = *sym + 1;
  int32_t more = 0;
  if (index > 36) {
    more = 1;
    index -= 37;
  }
  const bool quarter = hdr_.quarter_pel();
  if (index == 0) return std::array<int32_t, 4>{0, 0, 0, more};
  if (index == 36) return std::array<int32_t, 4>{0, 0, 1, more};
  // The escape reads raw components whose widths grow with mvrange; mvrange 0 in quarter-pel gives
  // 9 bits for x and 8 for y. They come back unsigned and are folded into range by the wraparound
  // in predict_p_mv.
  if (index == 35) {
    const unsigned q = quarter ? 1 : 0;
    const unsigned nx = q + hdr_.mvrange + hdr_.mvrange / 2 + 8;
    const unsigned ny = q + hdr_.mvrange + 7;
    const size_t bx = br.bits_read();
    auto x = br.read_bits(nx);
    if (!x)
      return bad("truncated WMV3 MVDATA x escape at bit " + std::to_string(bx) + ": need " + std::to_string(nx) +
                 ", left=" + std::to_string(br.bits_left()));
    const size_t by = br.bits_read();
    auto y = br.read_bits(ny);
    if (!y)
      return bad("truncated WMV3 MVDATA y escape at bit " + std::to_string(by) + ": need " + std::to_string(ny) +
                 ", left=" + std::to_string(br.bits_left()));
    return std::array<int32_t, 4>{int32_t(*x), int32_t(*y), 0, more};
  }
  int32_t d[2];
  for (int c = 0; c < 2; ++c) {
    // The x group is index % 6 and the y group index / 6, so index 20 gives x group 2 and y group
    // 3; in half-pel, group 5 reads 7 bits instead of 8.
    const int group = c == 0 ? index % 6 : index / 6;
    int size = kMvSize[group] - (!quarter && group == 5 ? 1 : 0);
    d[c] = kMvOffset[group];
    if (size > 0) {
      const size_t pos = br.bits_read();
      auto v = br.read_bits(unsigned(size));
      if (!v)
        return bad(std::string("truncated WMV3 MVDATA ") + (c == 0 ? "x" : "y") + " component at bit " +
                   std::to_string(pos) + ": index=" + std::to_string(index) + " group=" + std::to_string(group) +
                   " need=" + std::to_string(size) + ", left=" + std::to_string(br.bits_left()));
      d[c] = kMvOffset[group] + int32_t(*v >> 1);
      if (*v & 1) d[c] = -d[c];
    }
  }
  return std::array<int32_t, 4>{d[0], d[1], 0, more};
}

// n is the 8x8 block 0..3 in raster order; with one_mv the single result is stored into all four
// blocks of the macroblock.
Expected<Mv> FrameDecoder::predict_p_mv(BitReader& br, int mb_x, int mb_y, int n, Mv d, bool one_mv, bool intra) {
  const int w = int(2 * mb_w_);
  const int bx = 2 * mb_x + (n & 1), by = 2 * mb_y + (n >> 1);
  auto at = [&](int x, int y) -> Mv& { return block_mv_[size_t(y) * size_t(w) + size_t(x)]; };
  // Intra blocks get a zero vector and skip prediction, so no HYBRIDPRED bit is read for them.
  if (intra) {
    if (one_mv) {
      for (int k = 0; k < 4; ++k) at(2 * mb_x + (k & 1), 2 * mb_y + (k >> 1)) = Mv{};
      mb_mv_[mbi(mb_x, mb_y)] = Mv{};
    } else {
      at(bx, by) = Mv{};
    }
    return Mv{};
  }
  const bool last_col = mb_x == int(mb_w_) - 1;
  int off;
  int b_row = by - 1;
  // B lies in the row above the block: for one vector, two blocks right (the above-right
  // macroblock) or one left in the last column; for four vectors it depends on n and the position.
  if (one_mv) {
    off = last_col ? -1 : 2;
  } else {
    switch (n) {
      case 0: off = mb_x > 0 ? -1 : (seq.res_rtm_flag ? 1 : -2); break;
      case 1: off = last_col ? -1 : 1; break;
      case 2: off = 1; break;
      default: off = -1; break;
    }
  }
  int b_col = bx + off;
  // For example, with w = 8 and b_col = -2, B becomes column 7 two block rows up.
  if (b_col < 0) {  // the last block of the row above A's row
    b_col += w + 1;
    b_row -= 1;
  }
  // A (above) exists off the top macroblock row or for the bottom blocks n = 2, 3; C (left) off
  // the left column or for blocks 1, 3; B also needs A, a picture more than one macroblock wide
  // and a position inside the grid.
  const bool a_valid = mb_y > 0 || n == 2 || n == 3;
  const bool b_valid = a_valid && mb_w_ > 1 && b_row >= 0 && b_col < w;
  const bool c_valid = mb_x > 0 || n == 1 || n == 3;
  const Mv A = a_valid ? at(bx, by - 1) : Mv{};
  const Mv B = b_valid ? at(b_col, b_row) : Mv{};
  const Mv C = c_valid ? at(bx - 1, by) : Mv{};
  int px, py;
  const int valid = int(a_valid) + int(b_valid) + int(c_valid);
  // With two or three candidates the median is taken, a missing one counting as zero; with exactly
  // one it is used as is.
  if (valid > 1) {
    px = mid3(A.x, B.x, C.x);
    py = mid3(A.y, B.y, C.y);
  } else if (a_valid) {
    px = A.x;
    py = A.y;
  } else if (b_valid) {
    px = B.x;
    py = B.y;
  } else if (c_valid) {
    px = C.x;
    py = C.y;
  } else {
    px = py = 0;
  }
  // Pull-back.
  {
    // Values are in quarter samples (mb_x << 6 is 64 per macroblock). The predicted block may
    // start at most 15 samples (16x16) or 7 samples (8x8) before the picture and at most at the
    // last sample: for mb_x = 0 with one vector, px = -100 becomes -60.
    const int bound = one_mv ? -60 : -28;
    const int qx = (mb_x << 6) + ((n == 1 || n == 3) && !one_mv ? 32 : 0);
    const int qy = (mb_y << 6) + ((n == 2 || n == 3) && !one_mv ? 32 : 0);
    const int X = int(mb_w_ << 6) - 4, Y = int(mb_h_ << 6) - 4;
    if (qx + px < bound) px = bound - qx;
    if (qy + py < bound) py = bound - qy;
    if (qx + px > X) px = X - qx;
    if (qy + py > Y) py = Y - qy;
  }
  // Hybrid prediction.
  if (a_valid && c_valid) {
    const bool a_intra = intra_[blk(bx >> 1, (by - 1) >> 1, ((by - 1) & 1) * 2 + (bx & 1))] != 0;
    const bool c_intra = intra_[blk((bx - 1) >> 1, by >> 1, (by & 1) * 2 + ((bx - 1) & 1))] != 0;
    int sum = a_intra ? std::abs(px) + std::abs(py) : std::abs(px - A.x) + std::abs(py - A.y);
    bool read = sum > 32;
    if (!read) {
      sum = c_intra ? std::abs(px) + std::abs(py) : std::abs(px - C.x) + std::abs(py - C.y);
      read = sum > 32;
    }
    if (read) {
      auto bit = br.read_bits(1);
      if (!bit) return bad("truncated WMV3 HYBRIDPRED");
      if (*bit) {
        px = A.x;
        py = A.y;
      } else {
        px = C.x;
        py = C.y;
      }
    }
  }
  // Half-pel differences are doubled so every stored vector is in quarter samples.
  if (!hdr_.quarter_pel()) {
    d.x *= 2;
    d.y *= 2;
  }
  // The sum wraps into [-r, r) by offsetting, masking and subtracting, in unsigned arithmetic so
  // overflow is defined: with mvrange 0, r = 256, and 250 + 10 gives -252.
  const int kx = hdr_.mvrange + hdr_.mvrange / 2 + 8, ky = hdr_.mvrange + 7;
  const int rx = 1 << kx, ry = 1 << ky;
  Mv mv{int32_t(((uint32_t(px) + uint32_t(d.x) + uint32_t(rx)) & uint32_t(2 * rx - 1))) - rx,
        int32_t(((uint32_t(py) + uint32_t(d.y) + uint32_t(ry)) & uint32_t(2 * ry - 1))) - ry};
  if (one_mv) {
    for (int k = 0; k < 4; ++k) at(2 * mb_x + (k & 1), 2 * mb_y + (k >> 1)) = mv;
  } else {
    at(bx, by) = mv;
  }
  return mv;
}

// n 0..3 are the luma quadrants, 4 is U and 5 is V at half stride.
void FrameDecoder::add_residual(int mb_x, int mb_y, int n, const int32_t block[64]) {
  uint8_t* base;
  int stride;
  if (n < 4) {
    stride = int(out_.width);
    base = out_.y.data() + ptrdiff_t(16 * mb_y + 8 * (n >> 1)) * stride + 16 * mb_x + 8 * (n & 1);
  } else {
    stride = int(out_.width / 2);
    base = (n == 4 ? out_.u.data() : out_.v.data()) + ptrdiff_t(8 * mb_y) * stride + 8 * mb_x;
  }
  add_block_clamped(base, stride, block);
}

// ttmb of -1 makes each block read its own TTBLK; otherwise its low three bits give the type.
// first marks the first coded block of the macroblock. The return value has one bit per coded 4x4
// quarter.
Expected<uint8_t> FrameDecoder::decode_p_residual(BitReader& br, int mb_x, int mb_y, int n, int32_t mquant,
                                                  int& ttmb, bool first, int32_t out[64]) {
  (void)mb_x, (void)mb_y, (void)n;
  // pquant up to 4 gives class 0, 5..12 class 1, above 12 class 2.
  const int tt_index = (hdr_.pquant > 4) + (hdr_.pquant > 12);
  uint8_t type = uint8_t(ttmb & 7);
  if (ttmb == -1) {
    auto code = codes_.ttblk[tt_index].decode(br);
    if (!code) return bad("invalid WMV3 TTBLK");
    type = kTtblkToType[tt_index][*code > 7 ? 7 : *code];
  }
  unsigned skipped = 0;  // 4x4: bit 3 quarter 0 .. bit 0 quarter 3; halves: bit 1 first, bit 0 second
  if (type == 7) {
    auto s = codes_.subblkpat[tt_index].decode(br);
    if (!s) return bad("invalid WMV3 SUBBLKPAT");
    // The skipped bits are the inverse of the subblock pattern: code 0 gives 14 (1110), so
    // quarters 0..2 are skipped and only quarter 3 is read.
    skipped = unsigned(14 - *s) & 15;
  } else if (type != 0) {
    const bool read012 =
        hdr_.ttmbf || (ttmb != -1 && (ttmb & 8) && !first) || (!seq.res_rtm_flag && !first);
    // The 0/1/2 code gives which halves are present: 0 keeps both, 1 skips the first and 2 the
    // second. The type then collapses to 3 (8x4) or 6 (4x8).
    if (read012) {
      VC1_GET(v, decode012(br, "decode012"));
      skipped = v ? (v ^ 3) : 0;
      type = type <= 3 ? 3 : 6;
    } else if (type == 1 || type == 4) {
      skipped = 2;  // the first half is not coded
    } else if (type == 2 || type == 5) {
      skipped = 1;
    }
    if (type == 1 || type == 2) type = 3;
    if (type == 4 || type == 5) type = 6;
  }
  const int32_t q = clamp_q(mquant);
  // halfqp is added only for a positive mquant; non-uniform quantization moves each value q
  // further from zero: level -3 with q = 5 gives -30 - 5 = -35.
  const int32_t step = 2 * q + (mquant > 0 ? hdr_.halfqp : 0);
  auto dequant = [&](int32_t level) {
    int32_t v = int32_t(uint32_t(level) * uint32_t(step));
    if (!hdr_.uniform_quant) v = int32_t(uint32_t(v) + uint32_t(v < 0 ? -q : q));
    return v;
  };
  // Cleared first so positions no run reaches stay zero for the transform.
  std::fill_n(out, 64, 0);
  const bool integer = seq.integer_transform();
  const int prof = seq.profile == Profile::Advanced ? 1 : 0;
  uint8_t pattern = 0;
  // A run that goes past count ends the sub-block without storing a coefficient. The offset places
  // the part in the 8-wide block: quarter 3 starts at 36, 8x4 halves at 0 or 32, 4x8 halves at 0
  // or 4.
  auto run_coeffs = [&](const uint8_t* scan, int count, int offset, bool transpose) -> Status {
    int i = 0;
    for (;;) {
      AcCoeff c;
      if (const char* e = decode_ac_coeff(br, chroma_set_, c)) return bad(e);
      i += int(c.run);
      if (i >= count) break;
      int pos = scan[i] + offset;
      if (transpose) pos = transposed(pos);
      out[pos] = dequant(c.level);
      ++i;
      if (c.last || i >= count) break;
    }
    return Ok{};
  };
  switch (type) {
    case 0:
      CODEC_TRY(run_coeffs(kIntraScan[0], 64, 0, integer));
      pattern = 15;
      break;
    case 7:
      for (int j = 0; j < 4; ++j) {
        if (skipped & (1u << (3 - j))) continue;
        CODEC_TRY(run_coeffs(kScan4x4, 16, (j & 1) * 4 + (j & 2) * 16, false));
      }
      pattern = uint8_t(~skipped & 15);
      break;
    case 3:
      for (int j = 0; j < 2; ++j) {
        if (skipped & (1u << (1 - j))) continue;
        CODEC_TRY(run_coeffs(kScan8x4[prof], 32, 32 * j, false));
      }
      // A skipped top half clears quarters 0 and 1 (mask 12), a skipped bottom half quarters 2 and
      // 3 (mask 3): skipped = 2 gives pattern 3.
      pattern = uint8_t(~((skipped & 2) * 6 + (skipped & 1) * 3) & 15);
      break;
    default:  // 6
      for (int j = 0; j < 2; ++j) {
        if (skipped & (1u << (1 - j))) continue;
        CODEC_TRY(run_coeffs(kScan4x8[prof], 32, 4 * j, false));
      }
      // For 4x8 halves, skipped * 5 selects a column of quarters: skipped = 2 clears 10 and leaves
      // 5 (quarters 1 and 3).
      pattern = uint8_t(~(skipped * 5) & 15);
      break;
  }
  // The halves or quarters that were not coded stay zero through the transform.
  apply_wmv3_idct(out, type, integer);
  // The type stored is always the collapsed one: 0, 3, 6 or 7.
  ttype_[blk(mb_x, mb_y, n)] = type;
  return pattern;
}

Status FrameDecoder::decode_p_mb(BitReader& br, int mb_x, int mb_y) {
  const size_t m = mbi(mb_x, mb_y);
  // Four vectors are possible only in Mixed mode, signalled by a raw bit or the MVTYPE bitplane;
  // with neither, the macroblock has one vector. The skip flag is read the same way.
  const bool four_possible = hdr_.mvmode_eff == MvMode::Mixed;
  bool four = false;
  if (four_possible) {
    if (hdr_.mvtype_raw) {
      auto b = br.read_bits(1);
      if (!b) return bad("truncated WMV3 MVTYPE");
      four = *b;
    } else if (!hdr_.mvtype_plane.empty()) {
      four = hdr_.mvtype_plane[m];
    }
  }
  bool skipped = false;
  if (hdr_.skip_raw) {
    auto b = br.read_bits(1);
    if (!b) return bad("truncated WMV3 SKIPMB");
    skipped = *b;
  } else if (!hdr_.skip_plane.empty()) {
    skipped = hdr_.skip_plane[m];
  }
  const MvMode mode = hdr_.mvmode_eff;
  int ttmb = hdr_.ttfrm;
  bool first = true;
  int32_t block[64];

  if (!four) {
    // A skipped one-vector macroblock is the predicted vector with no difference and no residual;
    // it records mquant 0.
    if (skipped) {
      VC1_GET(mv, predict_p_mv(br, mb_x, mb_y, 0, Mv{}, true, false));
      mc_luma(ref_, mb_x, mb_y, mv, -1, mode);
      mc_chroma(ref_, mb_x, mb_y, mv, false);
      mb_mv_[m] = mv;
      chroma_mv_[m] = Mv{(mv.x + ((mv.x & 3) == 3)) >> 1, (mv.y + ((mv.y & 3) == 3)) >> 1};
      mquant_[m] = 0;
      return Ok{};
    }
    VC1_GET(md, read_mvdata(br));
    const bool intra = md[2] != 0, more = md[3] != 0;
    VC1_GET(mv, predict_p_mv(br, mb_x, mb_y, 0, Mv{md[0], md[1]}, true, intra));
    int32_t mquant = hdr_.pquant;
    bool acpred = false;
    unsigned cbp = 0;
    // An intra block without more reads MQUANT and ACPRED; with more it reads ACPRED if intra,
    // then CBPCY and MQUANT. An inter block without more reads nothing and keeps pquant.
    if (intra && !more) {
      VC1_GET(mq, read_mquant(br, mb_x, mb_y));
      mquant = mq;
      auto b = br.read_bits(1);
      if (!b) return bad("truncated WMV3 ACPRED");
      acpred = *b;
    } else if (more) {
      if (intra) {
        auto b = br.read_bits(1);
        if (!b) return bad("truncated WMV3 ACPRED");
        acpred = *b;
      }
      auto c = codes_.cbpcy[hdr_.cbptab & 3].decode(br);
      if (!c) return bad("invalid WMV3 P CBPCY");
      cbp = unsigned(*c);
      VC1_GET(mq, read_mquant(br, mb_x, mb_y));
      mquant = mq;
    }
    mquant_[m] = mquant;
    // TTMB is read only when the transform type is not fixed per frame and an inter residual
    // follows.
    if (!hdr_.ttmbf && !intra && more) {
      auto t = codes_.ttmb[(hdr_.pquant > 4) + (hdr_.pquant > 12)].decode(br);
      if (!t) return bad("invalid WMV3 TTMB");
      ttmb = *t;
    }
    if (!intra) {
      mc_luma(ref_, mb_x, mb_y, mv, -1, mode);
      mc_chroma(ref_, mb_x, mb_y, mv, false);
      mb_mv_[m] = mv;
      chroma_mv_[m] = Mv{(mv.x + ((mv.x & 3) == 3)) >> 1, (mv.y + ((mv.y & 3) == 3)) >> 1};
    } else {
      mb_mv_[m] = Mv{};
    }
    // CBPCY bit 5 belongs to block 0 and bit 0 to block 5 (V). Intra blocks are decoded into
    // blocks_ rather than out_, and doubled under range reduction; coded inter blocks are added on
    // top of the prediction.
    for (int k = 0; k < 6; ++k) {
      const bool coded = (cbp >> (5 - k)) & 1;
      if (intra) {
        intra_[blk(mb_x, mb_y, k)] = 1;
        int32_t* b = blocks_[blk(mb_x, mb_y, k)].c;
        CODEC_TRY(decode_intra_coeffs(br, mb_x, mb_y, k, coded, mquant, acpred, false,
                                      k < 4 ? luma_set_ : chroma_set_, b));
        apply_wmv3_idct(b, 0, seq.integer_transform());
        if (hdr_.rangeredfrm)
          for (int j = 0; j < 64; ++j) b[j] = int32_t(uint32_t(b[j]) * 2u);
        pattern_[blk(mb_x, mb_y, k)] = 15;
      } else if (coded) {
        VC1_GET(pat, decode_p_residual(br, mb_x, mb_y, k, mquant, ttmb, first, block));
        add_residual(mb_x, mb_y, k, block);
        pattern_[blk(mb_x, mb_y, k)] = pat;
        // After the first coded block, a TTMB below 8 switches back to per-block TTBLK; 8 or more
        // keeps one type for the whole macroblock.
        if (!hdr_.ttmbf && ttmb < 8) ttmb = -1;
        first = false;
      }
    }
    return Ok{};
  }

  // Four vectors.
  if (skipped) {
    // The blocks go in order 0..3, since later blocks predict from earlier ones: block 1 uses
    // block 0 as C and block 2 uses it as A.
    for (int k = 0; k < 4; ++k) {
      VC1_GET(mv, predict_p_mv(br, mb_x, mb_y, k, Mv{}, false, false));
      mc_luma(ref_, mb_x, mb_y, mv, k, mode);
    }
    mc_4mv_chroma(ref_, mb_x, mb_y);
    mquant_[m] = 0;
    return Ok{};
  }
  auto c = codes_.cbpcy[hdr_.cbptab & 3].decode(br);
  if (!c) return bad("invalid WMV3 4MV CBPCY");
  const unsigned cbp = unsigned(*c);
  bool is_intra[6] = {}, is_coded[6] = {};
  int intra_count = 0;
  bool coded_inter = false;
  // For four vectors the first four CBPCY bits say whether a block has MVDATA; its more flag, not
  // the CBPCY bit, says whether it carries a residual.
  for (int k = 0; k < 4; ++k) {
    Mv d{};
    bool intra = false, more = false;
    if ((cbp >> (5 - k)) & 1) {
      VC1_GET(md, read_mvdata(br));
      d = Mv{md[0], md[1]};
      intra = md[2] != 0;
      more = md[3] != 0;
    }
    VC1_GET(mv, predict_p_mv(br, mb_x, mb_y, k, d, false, intra));
    if (!intra) mc_luma(ref_, mb_x, mb_y, mv, k, mode);
    is_intra[k] = intra;
    is_coded[k] = more;
    intra_count += intra;
    intra_[blk(mb_x, mb_y, k)] = intra;
  }
  for (int k = 4; k < 6; ++k) {
    // Chroma is intra when at least three luma blocks are, matching mc_4mv_chroma, which predicts
    // chroma only from two or more inter blocks.
    is_intra[k] = intra_count >= 3;
    is_coded[k] = (cbp >> (5 - k)) & 1;
    intra_[blk(mb_x, mb_y, k)] = is_intra[k];
  }
  for (int k = 0; k < 6; ++k) coded_inter = coded_inter || (!is_intra[k] && is_coded[k]);
  // Must come after intra_ is set for the four luma blocks, since mc_4mv_chroma reads it to pick
  // the vectors.
  mc_4mv_chroma(ref_, mb_x, mb_y);
  // With no intra and no coded inter block, no MQUANT follows and pquant is recorded.
  if (!intra_count && !coded_inter) {
    mquant_[m] = hdr_.pquant;
    return Ok{};
  }
  VC1_GET(mquant, read_mquant(br, mb_x, mb_y));
  mquant_[m] = mquant;
  bool acpred = false;
  {
    bool intrapred = false;
    // ACPRED is read only if some intra block has an intra block above or to its left, inside this
    // macroblock or a neighbour; the loop stops at the first one.
    for (int k = 0; k < 6 && !intrapred; ++k) {
      if (!is_intra[k]) continue;
      bool up, left;
      if (k < 4) {
        const int bx = 2 * mb_x + (k & 1), by = 2 * mb_y + (k >> 1);
        up = by > 0 && intra_[blk(bx >> 1, (by - 1) >> 1, ((by - 1) & 1) * 2 + (bx & 1))];
        left = bx > 0 && intra_[blk((bx - 1) >> 1, by >> 1, (by & 1) * 2 + ((bx - 1) & 1))];
      } else {
        up = mb_y > 0 && intra_[blk(mb_x, mb_y - 1, k)];
        left = mb_x > 0 && intra_[blk(mb_x - 1, mb_y, k)];
      }
      intrapred = up || left;
    }
    if (intrapred) {
      auto b = br.read_bits(1);
      if (!b) return bad("truncated WMV3 4MV ACPRED");
      acpred = *b;
    }
  }
  // TTMB is read only when at least one inter block has a residual.
  if (!hdr_.ttmbf && coded_inter) {
    auto tt = codes_.ttmb[(hdr_.pquant > 4) + (hdr_.pquant > 12)].decode(br);
    if (!tt) return bad("invalid WMV3 4MV TTMB");
    ttmb = *tt;
  }
  for (int k = 0; k < 6; ++k) {
    if (is_intra[k]) {
      int32_t* b = blocks_[blk(mb_x, mb_y, k)].c;
      CODEC_TRY(decode_intra_coeffs(br, mb_x, mb_y, k, is_coded[k], mquant, acpred, false,
                                    k < 4 ? luma_set_ : chroma_set_, b));
      apply_wmv3_idct(b, 0, seq.integer_transform());
      if (hdr_.rangeredfrm)
        for (int j = 0; j < 64; ++j) b[j] = int32_t(uint32_t(b[j]) * 2u);
      pattern_[blk(mb_x, mb_y, k)] = 15;
    } else if (is_coded[k]) {
      VC1_GET(pat, decode_p_residual(br, mb_x, mb_y, k, mquant, ttmb, first, block));
      add_residual(mb_x, mb_y, k, block);
      pattern_[blk(mb_x, mb_y, k)] = pat;
      if (!hdr_.ttmbf && ttmb < 8) ttmb = -1;
      first = false;
    }
  }
  return Ok{};
}

}  // namespace zantho::wmv::vc1
