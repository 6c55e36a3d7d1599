// VC-1 intra blocks: MQUANT, DC and AC coefficients with their prediction,
// and dequantisation.
#include <cstdlib>

#include "vc1/frame_decoder.hpp"
#include "vc1/header_bits.hpp"
#include "vc1/scan_tables.hpp"

namespace zantho::wmv::vc1 {

namespace {
DecoderError bad(const char* text) { return DecoderError::invalid(text); }
// Takes the magnitude of a signed quantiser and limits it to 1..31: -40 gives 31, and 0 gives 1.
inline int32_t clamp_q(int32_t m) {
  int32_t q = std::abs(m);
  return q < 1 ? 1 : (q > 31 ? 31 : q);
}
// Products of hostile values wrap instead of overflowing.
inline int32_t mul(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a * b))); }
}  // namespace

// Returns a signed quantiser: a negative value marks the alternative or explicitly coded one, and
// `halfqp` is added later only to positive values. Profile 3 codes the quantiser per macroblock;
// the other profiles use the alternative quantiser on selected picture edges.
Expected<int32_t> FrameDecoder::read_mquant(BitReader& br, int mb_x, int mb_y) const {
  const PictureHeader& h = hdr_;
  if (!h.dquantfrm) return int32_t(h.pquant);
  int32_t m = h.pquant;
  // `dqbilevel` chooses between `pquant` and `altpquant` with one bit per macroblock.
  if (h.dqprofile == 3) {
    if (h.dqbilevel) {
      auto b = br.read_bits(1);
      if (!b) return bad("truncated WMV3 DQBILEVEL macroblock bit");
      m = *b ? -int32_t(h.altpquant) : int32_t(h.pquant);
    } else {
      auto d = br.read_bits(3);
      if (!d) return bad("truncated WMV3 MQDIFF");
      // A difference of 7 escapes to a 5-bit absolute value.
      if (*d == 7) {
        auto a = br.read_bits(5);
        if (!a) return bad("truncated WMV3 MQUANT");
        m = -int32_t(*a);
      } else {
        // For example, `pquant` 10 with a difference of 3 gives -13.
        m = -(int32_t(h.pquant) + int32_t(*d));
      }
    }
  } else {
    unsigned edges = 15;
    // Edge bits are 1 left, 2 top, 4 right and 8 bottom. Profile 1 picks an adjacent pair:
    // `dqedge` 1 gives (3 << 1) % 15 = 6 (top and right), and `dqedge` 3 gives 24 % 15 = 9 (left
    // and bottom). Profile 2 picks a single edge, and profile 0 all four.
    if (h.dqprofile == 1) edges = (3u << h.dqedge) % 15;
    else if (h.dqprofile == 2) edges = 1u << h.dqedge;
    if (((edges & 1) && mb_x == 0) || ((edges & 2) && mb_y == 0) ||
        ((edges & 4) && mb_x == int(mb_w_) - 1) || ((edges & 8) && mb_y == int(mb_h_) - 1))
      m = -int32_t(h.altpquant);
  }
  // Zero or out-of-range results fall back to 1: for example, `pquant` 30 with a difference of 5
  // gives -35, which becomes 1.
  if (m == 0 || m > 31 || m < -31) m = 1;
  return m;
}

// A leading 1 selects mode 1, 01 mode 2 and 00 mode 3. Modes 1 and 2 decode a second plain code
// and raise its level or run by the table limit for that run or level; mode 3 reads the run and
// level as fixed-length fields.
const char* FrameDecoder::decode_ac_escape(BitReader& br, const AcSet& s, AcCoeff& c) {
  auto e1 = br.read_bits(1);
  if (!e1) return "truncated VC-1 escape selector";
  int mode = 1;
  if (!*e1) {
    auto e2 = br.read_bits(1);
    if (!e2) return "truncated VC-1 escape selector";
    mode = *e2 ? 2 : 3;
  }
  if (mode != 3) {
    auto sym2 = s.tree.decode(br);
    if (!sym2) return "invalid WMV3 escaped AC VLC";
    if (uint32_t(*sym2) == s.count) return "nested WMV3 AC escape";
    if (uint32_t(*sym2) > s.count) return "invalid WMV3 escaped AC symbol";
    c.run = s.run[*sym2];
    c.level = s.level[*sym2];
    c.last = uint32_t(*sym2) >= s.not_last;
    const int last = c.last ? 1 : 0;
    // If the table gave run 2 a maximum level of 5, a decoded level of 1 would become 6; the
    // indices are capped at 64 to stay inside the 65-entry tables.
    if (mode == 1) c.level += s.max_level[last][c.run > 64 ? 64 : c.run];
    else c.run += s.max_run[last][c.level > 64 ? 64 : c.level] + 1;
    auto sign = br.read_bits(1);
    if (!sign) return "truncated WMV3 escaped AC sign";
    if (*sign) c.level = -c.level;
    return nullptr;
  }
  auto last = br.read_bits(1);
  if (!last) return "truncated WMV3 escape3 last";
  c.last = *last;
  // The field lengths are read once per picture and reused by every later escape-3 coefficient;
  // `reset_picture_state` clears them.
  if (esc3_level_len_ == 0) {
    // The 3-bit form gives lengths 1 to 7, and 0 extends to 8..11. The unary form counts up to six
    // zeros before a one, giving 2..8; for example, bits 001 give a length of 4.
    if (hdr_.pquant < 8 || hdr_.dquantfrm) {
      auto l = br.read_bits(3);
      if (!l) return "truncated WMV3 escape3 level length";
      esc3_level_len_ = uint8_t(*l);
      if (esc3_level_len_ == 0) {
        auto x = br.read_bits(2);
        if (!x) return "truncated WMV3 escape3 extended level length";
        esc3_level_len_ = uint8_t(*x + 8);
      }
    } else {
      unsigned n = 0;
      for (;;) {
        if (n == 6) break;
        auto b = br.read_bits(1);
        if (!b) return "truncated VC-1 unary";
        if (*b) break;
        ++n;
      }
      esc3_level_len_ = uint8_t(n + 2);
    }
    auto r = br.read_bits(2);
    if (!r) return "truncated WMV3 escape3 run length";
    // Run lengths are 3 to 6 bits.
    esc3_run_len_ = uint8_t(*r + 3);
  }
  auto run = br.read_bits(esc3_run_len_);
  if (!run) return "truncated WMV3 escape3 run";
  auto sign = br.read_bits(1);
  if (!sign) return "truncated WMV3 escape3 sign";
  auto level = br.read_bits(esc3_level_len_);
  if (!level) return "truncated WMV3 escape3 level";
  c.run = *run;
  c.level = *sign ? -int32_t(*level) : int32_t(*level);
  return nullptr;
}

Status FrameDecoder::decode_intra_coeffs(BitReader& br, int mb_x, int mb_y, int n, bool coded, int32_t mquant,
                                         bool acpred, bool picture_mode, unsigned set, int32_t block[64]) {
  // Simple and Main intra pictures use unscaled DC prediction, with a default value for neighbours
  // outside the picture.
  const bool simple_i = picture_mode && seq.profile != Profile::Advanced;
  const int32_t q = clamp_q(mquant);
  const int32_t step = dc_step(q);
  const bool luma = n < 4;

  // DC difference.
  auto sym = codes_.dc[hdr_.transdctab ? 1 : 0][luma ? 0 : 1].decode(br);
  if (!sym) return bad("invalid WMV3 DC VLC");
  int32_t diff = *sym;
  // Symbol 119 escapes to a raw magnitude whose width shrinks as the quantiser grows: 10, 9 or 8
  // bits.
  if (diff == 119) {
    auto v = br.read_bits(q == 1 ? 10 : (q == 2 ? 9 : 8));
    if (!v) return bad("truncated WMV3 DC escape");
    diff = int32_t(*v);
  } else if (diff != 0 && q <= 2) {
    auto e = br.read_bits(q == 1 ? 2 : 1);
    if (!e) return bad("truncated WMV3 DC extension");
    // Small quantisers refine the code with extra bits: with q=1, diff 3 and e=2 give 4*3 + 2 - 3
    // = 11; with q=2, diff 3 and e=1 give 6.
    diff = q == 1 ? 4 * diff + int32_t(*e) - 3 : 2 * diff + int32_t(*e) - 1;
  }
  // The sign follows every code but the zero one, an escaped zero included.
  if (*sym != 0) {
    auto s = br.read_bits(1);
    if (!s) return bad("truncated WMV3 DC sign");
    if (*s) diff = -diff;
  }

  // Neighbours: A above, B above-left, C left (macroblock and block number).
  struct Nb {
    bool inside = false;
    int mx = 0, my = 0, n = 0;
  };
  // Maps luma grid coordinates to a macroblock and block number; a negative coordinate means
  // outside the picture.
  auto luma_nb = [&](int bx, int by) {
    Nb r;
    if (bx < 0 || by < 0) return r;
    r.inside = true;
    r.mx = bx >> 1;
    r.my = by >> 1;
    r.n = (bx & 1) | ((by & 1) << 1);
    return r;
  };
  Nb A, B, C;
  if (luma) {
    const int bx = 2 * mb_x + (n & 1), by = 2 * mb_y + (n >> 1);
    A = luma_nb(bx, by - 1);
    B = luma_nb(bx - 1, by - 1);
    C = luma_nb(bx - 1, by);
  } else {
    // Chroma neighbours are the same block number in the adjacent macroblocks.
    if (mb_y > 0) A = Nb{true, mb_x, mb_y - 1, n};
    if (mb_y > 0 && mb_x > 0) B = Nb{true, mb_x - 1, mb_y - 1, n};
    if (mb_x > 0) C = Nb{true, mb_x - 1, mb_y, n};
  }
  auto dc_of = [&](const Nb& nb) { return dc_[blk(nb.mx, nb.my, nb.n)]; };
  auto intra_of = [&](const Nb& nb) { return nb.inside && intra_[blk(nb.mx, nb.my, nb.n)] != 0; };

  int32_t pred = 0;
  bool from_left = true;
  bool a_avail = false, c_avail = false;
  if (simple_i) {
    // Outside neighbours count as the mid-grey level, e.g. (1024 + 4) / 8 = 128 for a step of 8.
    // With overlap at `pquant` >= 9 the blocks are written with the 128 offset instead, so the
    // default is 0.
    const int32_t def = (hdr_.pquant >= 9 && seq.overlap) ? 0 : (1024 + step / 2) / step;
    const int32_t a = A.inside ? dc_of(A) : def;
    const int32_t b = B.inside ? dc_of(B) : def;
    const int32_t c = C.inside ? dc_of(C) : def;
    a_avail = A.inside;
    c_avail = C.inside;
    // The smaller gradient picks the direction: a=10, b=12, c=20 give |a-b|=2 <= |b-c|=8, so the
    // prediction is c from the left.
    if (std::abs(a - b) <= std::abs(b - c)) {
      pred = c;
      from_left = true;
    } else {
      pred = a;
      from_left = false;
    }
  } else {
    // At picture level, any neighbour inside the picture counts; at macroblock level, the
    // neighbour must also be intra.
    a_avail = picture_mode ? A.inside : intra_of(A);
    c_avail = picture_mode ? C.inside : intra_of(C);
    const int32_t s = dq_scale(step - 1);
    auto rescale = [&](const Nb& nb, int32_t v) {
      const int32_t qn = mquant_[mbi(nb.mx, nb.my)] == 0 ? 0 : clamp_q(mquant_[mbi(nb.mx, nb.my)]);
      // A neighbour coded with another quantiser is rescaled to the current one: multiplied by its
      // own step and `s`, rounded by adding 2^17, then shifted right by 18.
      if (qn != 0 && qn != q) v = int32_t((int64_t(v) * dc_step(qn) * s + (1 << 17)) >> 18);
      return v;
    };
    int32_t a = a_avail ? rescale(A, dc_of(A)) : 0;
    int32_t c = c_avail ? rescale(C, dc_of(C)) : 0;
    int32_t b = B.inside ? dc_of(B) : 0;
    // B is rescaled only when both A and C are available, the block is not luma block 3, and B is
    // nonzero.
    if (a_avail && c_avail && n != 3 && b != 0) b = rescale(B, b);
    // Left is chosen when C is available and A is not, or the gradients favour it; then A;
    // otherwise the prediction is 0.
    if (c_avail && (!a_avail || std::abs(a - b) <= std::abs(b - c))) {
      pred = c;
      from_left = true;
    } else if (a_avail) {
      pred = a;
      from_left = false;
    } else {
      pred = 0;
      from_left = true;
    }
  }
  // Wraps on hostile streams whose DC predictions keep growing.
  const int32_t level = int32_t(uint32_t(pred) + uint32_t(diff));
  // The unscaled level is stored for later neighbours' DC prediction.
  dc_[blk(mb_x, mb_y, n)] = level;
  intra_[blk(mb_x, mb_y, n)] = 1;

  // Coefficients in raster order first; stored transposed at the end when needed.
  int32_t raster[64] = {};
  // Only the DC is scaled by `step`; AC values stay as levels until prediction and the edge stores
  // are done.
  raster[0] = mul(level, step);
  const uint8_t* scan;
  // Macroblock-level blocks use table 0, and picture level without AC prediction uses table 1.
  // With AC prediction, left prediction uses table 3 and top prediction table 2.
  if (!picture_mode) scan = kIntraScan[0];
  else if (!acpred) scan = kIntraScan[1];
  else scan = from_left ? kIntraScan[3] : kIntraScan[2];
  if (coded) {
    int i = 1;
    for (;;) {
      AcCoeff c;
      if (const char* e = decode_ac_coeff(br, set, c)) return bad(e);
      // The run skips zero positions; a coefficient past 63 ends the block unwritten, e.g. i=60
      // with run 5 reaches 65.
      i += int(c.run);
      if (i > 63) break;
      raster[scan[i]] = c.level;
      ++i;
      if (c.last || i > 63) break;
    }
  }

  // AC prediction from the neighbour in the DC direction.
  const bool use_pred = acpred && (simple_i || a_avail || c_avail);
  if (use_pred) {
    const Nb& src = from_left ? C : A;
    int32_t pv[8] = {};
    if (src.inside) {
      const auto& store = from_left ? ac_left_[blk(src.mx, src.my, src.n)] : ac_top_[blk(src.mx, src.my, src.n)];
      for (int k = 1; k < 8; ++k) pv[k] = store[k];
      const int32_t m1 = mquant;
      // The current macroblock's own quantiser is used for neighbours inside it.
      const int32_t m2 = (src.mx == mb_x && src.my == mb_y) ? m1 : mquant_[mbi(src.mx, src.my)];
      if (m2 != 0 && m2 != m1) {
        // Each side's scale is 2|m| - 1, plus `halfqp` for a positive m; rescaling happens only
        // when the current scale is in 1..63.
        const int32_t s1 = 2 * clamp_q(m1) + (m1 > 0 ? hdr_.halfqp : 0) - 1;
        const int32_t s2 = 2 * clamp_q(m2) + (m2 > 0 ? hdr_.halfqp : 0) - 1;
        if (s1 >= 1 && s1 <= 63 && s2 > 0)
          for (int k = 1; k < 8; ++k)
            if (pv[k]) pv[k] = int32_t((int64_t(pv[k]) * s2 * dq_scale(s1 - 1) + (1 << 17)) >> 18);
      }
    }
    for (int k = 1; k < 8; ++k) {
      // Left prediction adds to the first column (raster 8k), top prediction to the first row
      // (raster k).
      int32_t& dst = from_left ? raster[8 * k] : raster[k];
      dst = int32_t(uint32_t(dst) + uint32_t(pv[k]));
    }
  }
  auto& left = ac_left_[blk(mb_x, mb_y, n)];
  auto& top = ac_top_[blk(mb_x, mb_y, n)];
  // The first column and row are stored after prediction but before dequantisation, as predictors
  // for the blocks to the right and below.
  for (int k = 1; k < 8; ++k) {
    left[k] = raster[8 * k];
    top[k] = raster[k];
  }

  // Dequantisation.
  const int32_t ac_step = 2 * q + (mquant > 0 ? hdr_.halfqp : 0);
  for (int k = 1; k < 64; ++k) {
    int32_t v = raster[k];
    if (!v) continue;
    v = mul(v, ac_step);
    if (!hdr_.uniform_quant) v = int32_t(uint32_t(v) + uint32_t(v < 0 ? -q : q));
    raster[k] = v;
  }
  // The integer transform takes the block in `transposed` order.
  if (seq.integer_transform()) {
    for (int p = 0; p < 64; ++p) block[transposed(p)] = raster[p];
  } else {
    for (int p = 0; p < 64; ++p) block[p] = raster[p];
  }
  return Ok{};
}

}  // namespace zantho::wmv::vc1
