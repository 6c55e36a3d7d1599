// VC-1 B macroblocks: direct, forward, backward and interpolated prediction.
#include <algorithm>
#include <cstdlib>

#include "vc1/dsp.hpp"
#include "vc1/frame_decoder.hpp"
#include "vc1/header_bits.hpp"
#include "vc1/transform.hpp"

namespace zantho::wmv::vc1 {

namespace {
DecoderError bad(const char* text) { return DecoderError::invalid(text); }
// Median of three: mid3(1, 5, 3) is 3.
inline int mid3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }
inline int clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
enum BType { kForward = 0, kBackward = 1, kInterpolated = 2 };
}  // namespace

// BFRACTION as a fraction of 256: n times 256/d rounded; 0 for pairs outside the table.
int32_t bfraction_factor(uint32_t n, uint32_t d) {
  // kQ[d] is 256/d rounded; for example, 256/3 gives 85.
  static constexpr int32_t kQ[9] = {0, 0, 128, 85, 64, 51, 43, 37, 32};
  // Only reduced fractions with 1 <= n < d <= 8 get a factor: 3/4 gives 192, while 2/4 shares the
  // divisor 2 and gives 0.
  if (d < 2 || d > 8 || n < 1 || n >= d) return 0;
  for (uint32_t g = 2; g <= n; ++g)
    if (n % g == 0 && d % g == 0) return 0;
  return int32_t(n) * kQ[d];
}

// Returns the forward and backward vectors in quarter-sample units. Direct vectors scale the
// co-located anchor vector by the fraction (forward) and by the fraction minus one (backward).
// Other vectors add their differential to the median of neighbours already stored in fwd or bwd,
// so macroblocks must be predicted in raster order.
std::pair<Mv, Mv> FrameDecoder::b_predict(int mb_x, int mb_y, Mv dfwd, Mv dbwd, bool intra, int type, bool direct,
                                          const std::vector<Mv>& fwd, const std::vector<Mv>& bwd) const {
  if (intra) return {Mv{}, Mv{}};
  const bool quarter = hdr_.quarter_pel();
  // Half-sample differentials are doubled into quarter units.
  if (!quarter) {
    dfwd = Mv{dfwd.x * 2, dfwd.y * 2};
    dbwd = Mv{dbwd.x * 2, dbwd.y * 2};
  }
  const int32_t f = bfraction_factor(hdr_.bfraction_num, hdr_.bfraction_den);
  Mv a{};
  // With no anchor vectors, or an index past their end, the anchor is zero.
  if (anchor_mvs_ && anchor_mvs_->size() > mbi(mb_x, mb_y)) a = (*anchor_mvs_)[mbi(mb_x, mb_y)];
  // Quarter mode rounds p/256 half up: anchor x 10 with f 128 gives (1280+128)>>8 = 5 forward and
  // (-1280+128)>>8 = -5 backward. Half mode rounds p/512 up and doubles it, so the vector stays
  // even.
  auto scale = [&](int32_t v, int32_t k) -> int32_t {
    const int64_t p = int64_t(v) * k;
    if (!quarter) return int32_t(2 * ((p + 255) >> 9));
    return int32_t((p + 128) >> 8);
  };
  // Direct vectors are clamped so that 64*mb_x + v lies between -60 and 64*mb_w - 4. With mb_w 10
  // at mb_x 9, x lies in [-636, 60].
  const int lox = -60 - 64 * mb_x, hix = 64 * (int(mb_w_) - mb_x) - 4;
  const int loy = -60 - 64 * mb_y, hiy = 64 * (int(mb_h_) - mb_y) - 4;
  Mv df{clip(scale(a.x, f), lox, hix), clip(scale(a.y, f), loy, hiy)};
  Mv db{clip(scale(a.x, f - 256), lox, hix), clip(scale(a.y, f - 256), loy, hiy)};
  if (direct) return {df, db};
  // Differentials are added modulo a range set by mvrange. With mvrange 0, rx is 256, so px + d =
  // 300 becomes ((300+256) & 511) - 256 = -212.
  const int kx = hdr_.mvrange + hdr_.mvrange / 2 + 8, ky = hdr_.mvrange + 7;
  const int rx = 1 << kx, ry = 1 << ky;
  auto predict = [&](const std::vector<Mv>& arr, Mv d) {
    int px = 0, py = 0;
    // The predictor is the median of A above, B above-right (above-left in the last column) and C
    // to the left, with C zero in the first column. A single-column picture uses A alone, the top
    // row uses C, and the first macroblock uses zero.
    if (mb_y > 0) {
      const Mv A = arr[mbi(mb_x, mb_y - 1)];
      if (mb_w_ == 1) {
        px = A.x;
        py = A.y;
      } else {
        const int bx = mb_x == int(mb_w_) - 1 ? mb_x - 1 : mb_x + 1;
        const Mv B = arr[mbi(bx, mb_y - 1)];
        const Mv C = mb_x > 0 ? arr[mbi(mb_x - 1, mb_y)] : Mv{};
        px = mid3(A.x, B.x, C.x);
        py = mid3(A.y, B.y, C.y);
      }
    } else if (mb_x > 0) {
      const Mv C = arr[mbi(mb_x - 1, mb_y)];
      px = C.x;
      py = C.y;
    }
    // The predictor is clamped so that qx + px stays between 4 - 2^s and (mb_w << s) - 4, with s 6
    // for Advanced and 5 otherwise. The same applies to y.
    const int s = seq.profile == Profile::Advanced ? 6 : 5;
    const int bound = 4 - (1 << s);
    const int qx = mb_x << s, qy = mb_y << s;
    const int X = (int(mb_w_) << s) - 4, Y = (int(mb_h_) << s) - 4;
    if (qx + px < bound) px = bound - qx;
    if (qy + py < bound) py = bound - qy;
    if (qx + px > X) px = X - qx;
    if (qy + py > Y) py = Y - qy;
    // Unsigned arithmetic keeps the wrap-around defined.
    return Mv{int32_t(((uint32_t(px) + uint32_t(d.x) + uint32_t(rx)) & uint32_t(2 * rx - 1))) - rx,
              int32_t(((uint32_t(py) + uint32_t(d.y) + uint32_t(ry)) & uint32_t(2 * ry - 1))) - ry};
  };
  if (type == kForward || type == kInterpolated) df = predict(fwd, dfwd);
  if (type == kBackward || type == kInterpolated) db = predict(bwd, dbwd);
  return {df, db};
}

// Decodes one B macroblock. The direct and skip flags come from a raw bit per macroblock or from
// the decoded planes. Vectors are predicted and stored in fwd and bwd before any residual is read,
// and inter prediction is written first so that residual blocks add onto it.
Status FrameDecoder::decode_b_mb(BitReader& br, int mb_x, int mb_y, std::vector<Mv>& fwd, std::vector<Mv>& bwd) {
  const size_t m = mbi(mb_x, mb_y);
  bool direct = false, skipped = false;
  if (hdr_.direct_raw) {
    auto b = br.read_bits(1);
    if (!b) return bad("truncated WMV3 DIRECTMB");
    direct = *b;
  } else if (!hdr_.direct_plane.empty()) {
    direct = hdr_.direct_plane[m];
  }
  if (hdr_.skip_raw) {
    auto b = br.read_bits(1);
    if (!b) return bad("truncated WMV3 B SKIPMB");
    skipped = *b;
  } else if (!hdr_.skip_plane.empty()) {
    skipped = hdr_.skip_plane[m];
  }
  Mv d0{}, d1{};
  bool intra = false, more = false;
  int type = kBackward;
  // From a fraction of one half upwards, decode012 value 0 means backward and 1 forward; below one
  // half the mapping swaps. With 1/3, value 0 selects forward.
  const bool backward_first = 2 * hdr_.bfraction_num >= hdr_.bfraction_den;
  if (!direct) {
    if (!skipped) {
      VC1_GET(md, read_mvdata(br));
      d0 = d1 = Mv{md[0], md[1]};
      intra = md[2] != 0;
      more = md[3] != 0;
    }
    if (skipped || !intra) {
      VC1_GET(t, decode012(br, "decode012"));
      if (t == 0) type = backward_first ? kBackward : kForward;
      else if (t == 1) type = backward_first ? kForward : kBackward;
      else {
        type = kInterpolated;
        // For interpolated prediction the first differential stays only in d1, for the backward
        // vector; the forward one comes from a second MVDATA read below.
        d0 = Mv{};
      }
    }
  }
  auto store = [&](std::pair<Mv, Mv> v) {
    fwd[m] = v.first;
    bwd[m] = v.second;
  };
  auto predict_inter = [&](std::pair<Mv, Mv> v) {
    if (direct || type == kInterpolated) mc_blend(mb_x, mb_y, v.first, v.second);
    else if (type == kForward) {
      mc_luma(ref_, mb_x, mb_y, v.first, -1, hdr_.mvmode_eff);
      mc_chroma(ref_, mb_x, mb_y, v.first, false);
    } else {
      mc_luma(ref_b_, mb_x, mb_y, v.second, -1, hdr_.mvmode_eff);
      mc_chroma(ref_b_, mb_x, mb_y, v.second, false);
    }
  };
  // A skipped macroblock has no residual, so only the prediction is written.
  if (skipped) {
    if (direct) type = kInterpolated;
    auto v = b_predict(mb_x, mb_y, d0, d1, false, type, direct, fwd, bwd);
    store(v);
    predict_inter(v);
    return Ok{};
  }
  int32_t mquant = hdr_.pquant;
  unsigned cbp = 0;
  bool acpred = false;
  int ttmb = hdr_.ttfrm;
  // The TTMB tree is chosen by pquant band: up to 4 gives 0, 5..12 gives 1, above 12 gives 2.
  const int tt_index = (hdr_.pquant > 4) + (hdr_.pquant > 12);
  if (direct) {
    auto c = codes_.cbpcy[hdr_.cbptab & 3].decode(br);
    if (!c) return bad("invalid WMV3 direct CBPCY");
    cbp = unsigned(*c);
    VC1_GET(mq, read_mquant(br, mb_x, mb_y));
    mquant = mq;
    mquant_[m] = mquant;
    if (!hdr_.ttmbf) {
      auto t = codes_.ttmb[tt_index].decode(br);
      if (!t) return bad("invalid WMV3 B TTMB");
      ttmb = *t;
    }
    auto v = b_predict(mb_x, mb_y, Mv{}, Mv{}, false, type, true, fwd, bwd);
    store(v);
    predict_inter(v);
  } else {
    // Neither intra nor further data: motion compensation only.
    if (!more && !intra) {
      auto v = b_predict(mb_x, mb_y, d0, d1, false, type, false, fwd, bwd);
      store(v);
      predict_inter(v);
      return Ok{};
    }
    // An intra macroblock without further data still reads mquant and the AC prediction bit. cbp
    // stays 0, so all six blocks reach the intra coefficient decoder with coded false.
    if (intra && !more) {
      VC1_GET(mq, read_mquant(br, mb_x, mb_y));
      mquant = mq;
      mquant_[m] = mquant;
      auto b = br.read_bits(1);
      if (!b) return bad("truncated WMV3 B ACPRED");
      acpred = *b;
      store({Mv{}, Mv{}});
    } else {
      if (type == kInterpolated) {
        VC1_GET(md, read_mvdata(br));
        d0 = Mv{md[0], md[1]};
        intra = md[2] != 0;
        more = md[3] != 0;
        if (!more) {
          // Blended even when the second difference says intra (the vectors
          // are then zero): the macroblock has nothing else to show.
          auto v = b_predict(mb_x, mb_y, d0, d1, intra, type, false, fwd, bwd);
          store(v);
          predict_inter(v);
          return Ok{};
        }
      }
      // Vectors are stored even for intra macroblocks, as zero, so that later neighbours predict
      // from them.
      auto v = b_predict(mb_x, mb_y, d0, d1, intra, type, false, fwd, bwd);
      store(v);
      if (!intra) predict_inter(v);
      if (intra) {
        auto b = br.read_bits(1);
        if (!b) return bad("truncated WMV3 B ACPRED");
        acpred = *b;
      }
      auto c = codes_.cbpcy[hdr_.cbptab & 3].decode(br);
      if (!c) return bad("invalid WMV3 B CBPCY");
      cbp = unsigned(*c);
      VC1_GET(mq, read_mquant(br, mb_x, mb_y));
      mquant = mq;
      mquant_[m] = mquant;
      // TTMB is read only for inter macroblocks with coefficients, and only when the frame does
      // not fix it.
      if (!hdr_.ttmbf && !intra && more) {
        auto t = codes_.ttmb[tt_index].decode(br);
        if (!t) return bad("invalid WMV3 B TTMB");
        ttmb = *t;
      }
    }
  }
  bool first = true;
  int32_t block[64];
  for (int k = 0; k < 6; ++k) {
    // cbp bits 5..2 belong to luma blocks 0..3, and bits 1 and 0 to the two chroma blocks.
    const bool coded = (cbp >> (5 - k)) & 1;
    intra_[blk(mb_x, mb_y, k)] = intra;
    if (intra) {
      CODEC_TRY(decode_intra_coeffs(br, mb_x, mb_y, k, coded, mquant, acpred, false, k < 4 ? luma_set_ : chroma_set_,
                                    block));
      apply_wmv3_idct(block, 0, seq.integer_transform());
      // Range-reduced pictures double the intra result before the +128 offset. Unsigned arithmetic
      // avoids signed overflow.
      if (hdr_.rangeredfrm)
        for (int j = 0; j < 64; ++j) block[j] = int32_t(uint32_t(block[j]) * 2u);
      for (int j = 0; j < 64; ++j) block[j] = int32_t(uint32_t(block[j]) + 128u);
      // Written at once: the residual writer over a zero picture area equals an intra write.
      write_block(mb_x, mb_y, k, block);
    } else if (coded) {
      VC1_GET(pat, decode_p_residual(br, mb_x, mb_y, k, mquant, ttmb, first, block));
      (void)pat;
      add_residual(mb_x, mb_y, k, block);
      // After the first coded block, when the macroblock-level type was below 8, later coded
      // blocks receive -1 in its place.
      if (!hdr_.ttmbf && ttmb < 8) ttmb = -1;
      first = false;
    }
  }
  return Ok{};
}

// Without both anchors it returns success and leaves the picture undecoded.
Status FrameDecoder::decode_b(std::span<const uint8_t> data) {
  if (!prev_anchor_ || !next_anchor_) return Ok{};
  // The forward reference is copied only when range reduction or pending intensity compensation
  // will change it; the backward one only for range reduction. Each LentPicture's third argument
  // is true exactly when its reference was not rewritten here.
  const bool rewrite_fwd = hdr_.rangeredfrm || pending_ic_;
  if (rewrite_fwd) ref_ = *prev_anchor_;
  if (hdr_.rangeredfrm) {
    ref_b_ = *next_anchor_;
    reduce_range(ref_);
    reduce_range(ref_b_);
  }
  if (pending_ic_) apply_ic(ref_, pending_lumscale_, pending_lumshift_);
  const LentPicture lent_fwd(ref_, *prev_anchor_, !rewrite_fwd);
  const LentPicture lent_bwd(ref_b_, *next_anchor_, !hdr_.rangeredfrm);
  BitReader br(data, size_t(hdr_.header_bits));
  reset_picture_state();
  choose_coding_sets();
  // Vector arrays start at zero for each picture and fill in raster order.
  std::vector<Mv> fwd(size_t(mb_w_) * mb_h_), bwd(size_t(mb_w_) * mb_h_);
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) CODEC_TRY(decode_b_mb(br, x, y, fwd, bwd));
  // The loop filter runs on out_ once every macroblock is decoded, if the sequence enables it.
  if (seq.loop_filter) i_loop_filter(out_);
  return Ok{};
}

}  // namespace zantho::wmv::vc1
