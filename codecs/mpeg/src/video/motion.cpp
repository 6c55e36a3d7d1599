/*
 * Motion-compensated prediction for MPEG pictures. mpeg_motion maps one macroblock vector onto the
 * luma plane and both chroma planes. For field parity it offsets the base pointer by one line and
 * doubles the stride. mc_plane reads the reference directly when the block lies inside it, and
 * otherwise copies an edge-extended window into a 17-wide scratch buffer. The predict helpers
 * switch on the half-sample position dxy (bit 0 horizontal, bit 1 vertical) and on block width.
 * They choose SSE2 or plain loops that either write the prediction or average it into the
 * destination.
 */
#include "mpeg/video/motion.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zantho::mpeg2 {

// Copies a w×h window whose top-left corner is at (x, y) into scratch, repeating edge samples
// wherever the window leaves the plane. Example: x = -3, w = 17, plane_w = 100 gives left = 3 and
// right = 17. Columns 0..2 repeat row[0], and columns 3..16 copy row[0..13].
void emulated_edge_mc(uint8_t* scratch, const uint8_t* plane, ptrdiff_t scratch_stride,
                      ptrdiff_t plane_stride, int w, int h, int x, int y, int plane_w, int plane_h) {
  // For an empty plane or an empty block, scratch is left untouched.
  if (plane_w <= 0 || plane_h <= 0 || w <= 0 || h <= 0) return;
  // Columns [0, left) repeat the first sample, [left, right) are copied,
  // [right, w) repeat the last.
  const int left = int(std::clamp<int64_t>(-int64_t(x), 0, w));
  const int right = std::max(left, int(std::clamp<int64_t>(int64_t(plane_w) - x, 0, w)));
  for (int j = 0; j < h; ++j) {
    // Rows above the plane repeat its first row, and rows below it repeat its last.
    const uint8_t* row = plane + ptrdiff_t(std::clamp(y + j, 0, plane_h - 1)) * plane_stride;
    uint8_t* out = scratch + j * scratch_stride;
    if (left > 0) std::memset(out, row[0], size_t(left));
    if (right > left) std::memcpy(out + left, row + (x + left), size_t(right - left));
    if (w > right) std::memset(out + right, row[plane_w - 1], size_t(w - right));
  }
}

namespace {
// kW: the block width when fixed at compile time (lets the loops vectorise), else 0.
template <int kDxy, bool kAvg, int kW>
void predict(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int bw, int bh) {
  // A nonzero kW overrides bw, so the fixed-width instances ignore the runtime width.
  const int w = kW ? kW : bw;
  for (int j = 0; j < bh; ++j, dst += ds, src += ss) {
    for (int i = 0; i < w; ++i) {
      int p;
      if constexpr (kDxy == 0) p = src[i];
      // Rounded average of horizontal neighbours, rounding halves up: 10 and 13 give 24 >> 1 = 12.
      // This reads one column past the block.
      if constexpr (kDxy == 1) p = (src[i] + src[i + 1] + 1) >> 1;
      if constexpr (kDxy == 2) p = (src[i] + src[i + ss] + 1) >> 1;
      // Four-sample rounded average that reads one extra row and column: 10, 11, 12 and 13 give
      // (46 + 2) >> 2 = 12.
      if constexpr (kDxy == 3) p = (src[i] + src[i + 1] + src[i + ss] + src[i + ss + 1] + 2) >> 2;
      // Averaging with the samples already in dst also rounds up. It combines a second prediction
      // with the first.
      dst[i] = kAvg ? uint8_t((dst[i] + p + 1) >> 1) : uint8_t(p);
    }
  }
}

template <bool kAvg, int kW>
void predict_dxy(int dxy, uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int bw, int bh) {
  // Any dxy other than 0, 1 or 2 takes the four-sample path.
  switch (dxy) {
    case 0: predict<0, kAvg, kW>(dst, ds, src, ss, bw, bh); break;
    case 1: predict<1, kAvg, kW>(dst, ds, src, ss, bw, bh); break;
    case 2: predict<2, kAvg, kW>(dst, ds, src, ss, bw, bh); break;
    default: predict<3, kAvg, kW>(dst, ds, src, ss, bw, bh); break;
  }
}

#if defined(__SSE2__)
// Loads and stores of 16 or 8 samples.
template <int kW>
inline __m128i load(const uint8_t* p) {
  // Width 16 loads a full unaligned register, and width 8 loads only the low 8 bytes.
  if constexpr (kW == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int kW>
inline void store(uint8_t* p, __m128i v) {
  if constexpr (kW == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The same predictions as predict() for blocks 16 or 8 wide. Rounded
// averages of two samples are pavgb's own rounding; the four-sample average
// is summed in 16 bits, each row's horizontal pair sums formed once.
template <int kDxy, bool kAvg, int kW>
void predict_sse2(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int bh) {
  const __m128i zero = _mm_setzero_si128();
  auto pair_sums = [&](const uint8_t* p, __m128i& lo, __m128i& hi) {
    // b is the same row shifted by one sample, so a + b forms the horizontal pair sums.
    const __m128i a = load<kW>(p), b = load<kW>(p + 1);
    lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    if constexpr (kW == 16) hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
  };
  __m128i lo0, hi0 = zero;
  // The first row's pair sums are computed once here. Each later row's sums are reused as the next
  // row's top through lo0 = lo1.
  if constexpr (kDxy == 3) pair_sums(src, lo0, hi0);
  const __m128i two = _mm_set1_epi16(2);
  for (int j = 0; j < bh; ++j, dst += ds, src += ss) {
    __m128i p;
    if constexpr (kDxy == 0) p = load<kW>(src);
    // pavgb computes (a + b + 1) >> 1, matching the plain form exactly.
    if constexpr (kDxy == 1) p = _mm_avg_epu8(load<kW>(src), load<kW>(src + 1));
    if constexpr (kDxy == 2) p = _mm_avg_epu8(load<kW>(src), load<kW>(src + ss));
    if constexpr (kDxy == 3) {
      __m128i lo1, hi1 = zero;
      pair_sums(src + ss, lo1, hi1);
      // The largest sum is 4 × 255 + 2 = 1022, which fits in 16-bit lanes without overflow.
      const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo0, lo1), two), 2);
      // For width 8 only the low half of the packed result is valid, and only that half is stored.
      const __m128i hi = kW == 16 ? _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi0, hi1), two), 2) : zero;
      p = _mm_packus_epi16(lo, hi);
      lo0 = lo1;
      hi0 = hi1;
    }
    // Same rounding as the plain kAvg path, so both forms give identical bytes.
    if constexpr (kAvg) p = _mm_avg_epu8(p, load<kW>(dst));
    store<kW>(dst, p);
  }
}
#endif

template <bool kAvg, int kW>
void predict_fixed(int dxy, uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int bh) {
#if defined(__SSE2__)
  switch (dxy) {
    case 0: predict_sse2<0, kAvg, kW>(dst, ds, src, ss, bh); break;
    case 1: predict_sse2<1, kAvg, kW>(dst, ds, src, ss, bh); break;
    case 2: predict_sse2<2, kAvg, kW>(dst, ds, src, ss, bh); break;
    default: predict_sse2<3, kAvg, kW>(dst, ds, src, ss, bh); break;
  }
#else
  // Without SSE2 the plain loops run, still with the width fixed at compile time.
  predict_dxy<kAvg, kW>(dxy, dst, ds, src, ss, kW, bh);
#endif
}

template <bool kAvg>
void predict_any(int dxy, uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int bw, int bh) {
  // Only widths 16 and 8 get fixed-width code. Any other width runs the plain loop with a runtime
  // width.
  if (bw == 16)
    predict_fixed<kAvg, 16>(dxy, dst, ds, src, ss, bh);
  else if (bw == 8)
    predict_fixed<kAvg, 8>(dxy, dst, ds, src, ss, bh);
  else
    predict_dxy<kAvg, 0>(dxy, dst, ds, src, ss, bw, bh);
}
}  // namespace

// Always uses the scalar loops, which gives a reference result for predict_block.
void predict_block_plain(int dxy, bool average, uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                         ptrdiff_t src_stride, int bw, int bh) {
  if (average)
    predict_dxy<true, 0>(dxy, dst, dst_stride, src, src_stride, bw, bh);
  else
    predict_dxy<false, 0>(dxy, dst, dst_stride, src, src_stride, bw, bh);
}

// May take the SSE2 path for blocks 16 or 8 wide. Its results match predict_block_plain.
void predict_block(int dxy, bool average, uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                   ptrdiff_t src_stride, int bw, int bh) {
  if (average)
    predict_any<true>(dxy, dst, dst_stride, src, src_stride, bw, bh);
  else
    predict_any<false>(dxy, dst, dst_stride, src, src_stride, bw, bh);
}

void MotionCompensator::mc_plane(uint8_t* dst, ptrdiff_t dst_stride, const Plane& ref, int x, int y,
                                 int dxy, int bw, int bh, bool average) {
  const uint8_t* src;
  ptrdiff_t src_stride;
  // The extra column and row are read only for half-sample positions.
  const int need_w = bw + (dxy & 1), need_h = bh + (dxy >> 1);
  // Only a window entirely inside the reference is read in place.
  if (x >= 0 && y >= 0 && x + need_w <= ref.width && y + need_h <= ref.height) {
    src = ref.data + ptrdiff_t(y) * ref.stride + x;
    src_stride = ref.stride;
  } else {
    // The copy is always (bw + 1) × (bh + 1) at stride 17, whatever dxy is. So bw must be at most
    // 16, and scratch_ must hold at least 17 × (bh + 1) bytes.
    emulated_edge_mc(scratch_.data(), ref.data, 17, ref.stride, bw + 1, bh + 1, x, y, ref.width,
                     ref.height);
    src = scratch_.data();
    src_stride = 17;
  }
  if (average)
    predict_any<true>(dxy, dst, dst_stride, src, src_stride, bw, bh);
  else
    predict_any<false>(dxy, dst, dst_stride, src, src_stride, bw, bh);
}

void MotionCompensator::mpeg_motion(Frame& dst, int dst_parity, const Frame& ref, int ref_parity,
                                    int mb_x, int y0, int mx, int my, int luma_h, bool average) {
  // A reference from another sequence leaves the destination as it is.
  if (ref.width != dst.width || ref.height != dst.height || ref.chroma_index != dst.chroma_index)
    return;  // references of another sequence never predict
  // Parity must lie between kFrame and 1. A field parity of 0 or 1 is used as a line offset into
  // the interleaved plane.
  if (dst_parity < kFrame || dst_parity > 1 || ref_parity < kFrame || ref_parity > 1) return;
  const bool dst_field = dst_parity != kFrame;
  const bool ref_field = ref_parity != kFrame;
  const int dst_mul = dst_field ? 2 : 1;
  const int ref_mul = ref_field ? 2 : 1;

  // Luma.
  {
    ptrdiff_t ds = ptrdiff_t(dst.y_stride) * dst_mul;
    // For a field destination, parity 1 starts one line down and the doubled stride steps over the
    // other field. In that case y0 counts field lines.
    uint8_t* d = dst.y.data() + (dst_field ? dst_parity * ptrdiff_t(dst.y_stride) : 0) +
                 ptrdiff_t(y0) * ds + mb_x * 16;
    // A field of the reference has half the frame's lines: 576 becomes 288.
    Plane p{ref.y.data() + (ref_field ? ref_parity * ptrdiff_t(ref.y_stride) : 0),
            ptrdiff_t(ref.y_stride) * ref_mul, int(ref.width), int(ref.height) / ref_mul};
    // Vectors are in half samples. The low bits give dxy and >> 1 gives the whole-sample offset.
    // For mx = -3, the offset is -2 with the half bit set, because -2 × 2 + 1 = -3.
    int dxy = ((my & 1) << 1) | (mx & 1);
    mc_plane(d, ds, p, mb_x * 16 + (mx >> 1), y0 + (my >> 1), dxy, 16, luma_h, average);
  }

  // Chroma: the vector scaled to the chroma grid, truncating toward zero.
  int cx = mx, cy = my, bw = 16, bh = luma_h, cmb_w = 16, cy0 = y0;
  // chroma_index 0 and 1 halve the chroma width, and only 0 also halves the height. For example,
  // mx = -3 becomes cx = -1, since the division truncates toward zero.
  if (dst.chroma_index <= 1) {
    cx = mx / 2;
    bw = 8;
    cmb_w = 8;
  }
  if (dst.chroma_index == 0) {
    cy = my / 2;
    bh = luma_h / 2;
    cy0 = y0 / 2;
  }
  int dxy = ((cy & 1) << 1) | (cx & 1);
  int sx = mb_x * cmb_w + (cx >> 1);
  int sy = cy0 + (cy >> 1);
  // As for luma, a field reference halves the chroma plane height.
  int cw = int(ref.chroma_width()), ch = int(ref.chroma_height()) / ref_mul;
  for (int plane = 0; plane < 2; ++plane) {
    std::vector<uint8_t>& dplane = plane == 0 ? dst.cb : dst.cr;
    const std::vector<uint8_t>& rplane = plane == 0 ? ref.cb : ref.cr;
    // The destination's stride also addresses the reference plane, so both frames' chroma strides
    // must agree.
    ptrdiff_t stride = plane == 0 ? dst.cb_stride : dst.cr_stride;
    ptrdiff_t ds = stride * dst_mul;
    uint8_t* d = dplane.data() + (dst_field ? dst_parity * stride : 0) + ptrdiff_t(cy0) * ds +
                 mb_x * cmb_w;
    Plane p{rplane.data() + (ref_field ? ref_parity * stride : 0), stride * ref_mul, cw, ch};
    mc_plane(d, ds, p, sx, sy, dxy, bw, bh, average);
  }
}

}  // namespace zantho::mpeg2
