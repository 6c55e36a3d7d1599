#include "vc1/dsp.hpp"

#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace zantho::wmv::vc1 {

namespace {
// Smoothing arithmetic wraps on hostile values instead of overflowing.
inline int32_t w32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

inline void smooth(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int r1, int r2) {
  const int64_t A = a, B = b, C = c, D = d;
  const int64_t d1 = A - D, d2 = A - D + B - C;
  a = w32(8 * A - d1 + r1) >> 3;
  b = w32(8 * B - d2 + r2) >> 3;
  c = w32(8 * C + d2 + r1) >> 3;
  d = w32(8 * D + d1 + r2) >> 3;
}
}  // namespace

void add_block_clamped(uint8_t* __restrict dst, ptrdiff_t stride, const int32_t* __restrict block) {
#if defined(__SSE2__)
  // Residuals saturate to 16 bits first: beyond +-255 the sum clamps the same
  // way whatever the residual, so the result is that of the plain form.
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i, dst += stride, block += 8) {
    const __m128i r = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4)));
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_adds_epi16(p, r), zero));
  }
#else
  for (int i = 0; i < 8; ++i, dst += stride, block += 8)
    for (int j = 0; j < 8; ++j) {
      // Beyond +-255 the sum clamps the same way whatever the residual.
      int32_t r = block[j];
      r = r < -255 ? -255 : (r > 255 ? 255 : r);
      const int32_t v = dst[j] + r;
      dst[j] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
#endif
}

void put_block_clamped(uint8_t* __restrict dst, ptrdiff_t stride, const int32_t* __restrict block, int bias) {
#if defined(__SSE2__)
  // Saturating to 16 bits, then a saturating add, clamps as the plain form.
  const __m128i vb = _mm_set1_epi16(int16_t(bias));
  for (int i = 0; i < 8; ++i, dst += stride, block += 8) {
    const __m128i r = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 4)));
    const __m128i v = _mm_adds_epi16(r, vb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
  }
#else
  for (int i = 0; i < 8; ++i, dst += stride, block += 8)
    for (int j = 0; j < 8; ++j) {
      const int64_t v = int64_t(block[j]) + bias;
      dst[j] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
#endif
}

void h_s_overlap(int32_t left[64], int32_t right[64]) {
  int r1 = 4, r2 = 3;
  for (int i = 0; i < 8; ++i) {
    smooth(left[8 * i + 6], left[8 * i + 7], right[8 * i], right[8 * i + 1], r1, r2);
    r1 = 7 - r1;
    r2 = 7 - r2;
  }
}

void v_s_overlap(int32_t top[64], int32_t bottom[64]) {
  int r1 = 4, r2 = 3;
  for (int i = 0; i < 8; ++i) {
    smooth(top[48 + i], top[56 + i], bottom[i], bottom[8 + i], r1, r2);
    r1 = 7 - r1;
    r2 = 7 - r2;
  }
}

namespace {
// One line across an edge; true when the line counts as filtered.
inline bool filter_line(uint8_t* s, ptrdiff_t st, int pq) {
  const int xm4 = s[-4 * st], xm3 = s[-3 * st], xm2 = s[-2 * st], xm1 = s[-st];
  const int x0 = s[0], x1 = s[st], x2 = s[2 * st], x3 = s[3 * st];
  int a0 = (2 * (xm2 - x1) - 5 * (xm1 - x0) + 4) >> 3;
  const int a0_sign = a0 >> 31;
  a0 = (a0 ^ a0_sign) - a0_sign;
  if (a0 >= pq) return false;
  const int a1 = std::abs((2 * (xm4 - xm1) - 5 * (xm3 - xm2) + 4) >> 3);
  const int a2 = std::abs((2 * (x0 - x3) - 5 * (x1 - x2) + 4) >> 3);
  if (!(a1 < a0 || a2 < a0)) return false;
  int clip = xm1 - x0;
  const int clip_sign = clip >> 31;
  clip = ((clip ^ clip_sign) - clip_sign) >> 1;
  if (!clip) return false;
  const int a3 = a1 < a2 ? a1 : a2;
  int d = 5 * (a3 - a0);
  int d_sign = d >> 31;
  d = ((d ^ d_sign) - d_sign) >> 3;
  d_sign ^= a0_sign;
  if (!(d_sign ^ clip_sign)) {
    d = d < clip ? d : clip;
    d = (d ^ d_sign) - d_sign;
    s[-st] = clamp255(xm1 - d);
    s[0] = clamp255(x0 + d);
  }
  return true;
}
}  // namespace

#if defined(__SSE2__)
namespace {
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// 16-bit lanes 0-3 on when bit 0 of `lanes` is set, lanes 4-7 on bit 1.
inline __m128i lane_mask(unsigned lanes) {
  const int16_t lo = (lanes & 1) ? -1 : 0, hi = (lanes & 2) ? -1 : 0;
  return _mm_set_epi16(hi, hi, hi, hi, lo, lo, lo, lo);
}

// filter_line on eight lines at once, lane j holding line j: x[k] is sample
// k - 4 of each line. Writes the new samples -1 and 0 of every line to m1 and
// p0 (lanes off in `enable` keep theirs); false when no line changes.
template <bool kMayExit>
inline bool filter_lanes(const __m128i x[8], int pq, __m128i enable, __m128i& m1, __m128i& p0) {
  const __m128i four = _mm_set1_epi16(4);
  // Times five as a shift and an add (exact in 16 bits, like the product).
  auto times5 = [](__m128i v) { return _mm_add_epi16(_mm_slli_epi16(v, 2), v); };
  auto measure = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
    // (2 * (a - d) - 5 * (b - c) + 4) >> 3
    const __m128i ad = _mm_sub_epi16(a, d);
    const __m128i t = _mm_sub_epi16(_mm_add_epi16(ad, ad), times5(_mm_sub_epi16(b, c)));
    return _mm_srai_epi16(_mm_add_epi16(t, four), 3);
  };
  const __m128i a0 = measure(x[2], x[3], x[4], x[5]);
  const __m128i a0abs = abs16(a0);
  const __m128i c = _mm_sub_epi16(x[3], x[4]);
  const __m128i clip = _mm_srai_epi16(abs16(c), 1);
  // A line of a group of four changes only when the group's third line passes.
  const __m128i a0_neg = _mm_srai_epi16(a0, 15), c_neg = _mm_srai_epi16(c, 15);
  __m128i pre = _mm_and_si128(_mm_cmplt_epi16(a0abs, _mm_set1_epi16(int16_t(pq))), _mm_xor_si128(a0_neg, c_neg));
  pre = _mm_andnot_si128(_mm_cmpeq_epi16(clip, _mm_setzero_si128()), _mm_and_si128(pre, enable));
  if (kMayExit && _mm_movemask_epi8(pre) == 0) return false;
  const __m128i a3 = _mm_min_epi16(abs16(measure(x[0], x[1], x[2], x[3])), abs16(measure(x[4], x[5], x[6], x[7])));
  __m128i pass = _mm_and_si128(_mm_cmplt_epi16(a0abs, _mm_set1_epi16(int16_t(pq))), _mm_cmplt_epi16(a3, a0abs));
  pass = _mm_andnot_si128(_mm_cmpeq_epi16(clip, _mm_setzero_si128()), pass);
  __m128i third = _mm_shufflelo_epi16(pass, _MM_SHUFFLE(2, 2, 2, 2));
  third = _mm_shufflehi_epi16(third, _MM_SHUFFLE(2, 2, 2, 2));
  // When a line passes, 5 * (a3 - a0) is negative: the correction moves the
  // samples towards each other only where a0 and the step have opposite signs.
  const __m128i apply = _mm_and_si128(_mm_and_si128(pre, pass), third);
  if (kMayExit && _mm_movemask_epi8(apply) == 0) return false;
  __m128i d = _mm_srai_epi16(times5(_mm_sub_epi16(a0abs, a3)), 3);
  d = _mm_and_si128(_mm_min_epi16(d, clip), apply);
  // Signed correction: -d where a0 >= 0, +d where a0 < 0.
  d = _mm_sub_epi16(_mm_xor_si128(d, a0_neg), a0_neg);
  d = _mm_sub_epi16(_mm_setzero_si128(), d);
  m1 = _mm_sub_epi16(x[3], d);
  p0 = _mm_add_epi16(x[4], d);
  return true;
}

// Lines along the edge are columns: samples of one line lie `across` apart.
// kMayExit: return early when nothing changes (worth it where edges seldom
// change; else the branch costs more than the stores it saves).
template <bool kMayExit = true>
void filter_columns(uint8_t* s, ptrdiff_t across, int n, unsigned lanes, int pq) {
  __m128i x[8];
  for (int k = 0; k < 8; ++k) x[k] = widen(n == 8 ? load8(s + (k - 4) * across) : load4(s + (k - 4) * across));
  __m128i m1, p0;
  if (!filter_lanes<kMayExit>(x, pq, lane_mask(lanes), m1, p0)) return;
  const __m128i a = _mm_packus_epi16(m1, m1), b = _mm_packus_epi16(p0, p0);
  if (n == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s - across), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s), b);
  } else {
    const int32_t va = _mm_cvtsi128_si32(a), vb = _mm_cvtsi128_si32(b);
    std::memcpy(s - across, &va, 4);
    std::memcpy(s, &vb, 4);
  }
}

// Lines along the edge are rows (`along` apart): eight samples of each row
// are transposed into lanes.
template <bool kMayExit = true>
void filter_rows(uint8_t* s, ptrdiff_t along, int n, unsigned lanes, int pq) {
  __m128i r[8];
  for (int j = 0; j < 8; ++j) r[j] = j < n ? load8(s + j * along - 4) : _mm_setzero_si128();
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v0 = _mm_unpacklo_epi32(u0, u2), v1 = _mm_unpackhi_epi32(u0, u2);
  const __m128i v2 = _mm_unpacklo_epi32(u1, u3), v3 = _mm_unpackhi_epi32(u1, u3);
  const __m128i zero = _mm_setzero_si128();
  const __m128i x[8] = {_mm_unpacklo_epi8(v0, zero), _mm_unpackhi_epi8(v0, zero), _mm_unpacklo_epi8(v1, zero),
                        _mm_unpackhi_epi8(v1, zero), _mm_unpacklo_epi8(v2, zero), _mm_unpackhi_epi8(v2, zero),
                        _mm_unpacklo_epi8(v3, zero), _mm_unpackhi_epi8(v3, zero)};
  __m128i m1, p0;
  if (!filter_lanes<kMayExit>(x, pq, lane_mask(lanes), m1, p0)) return;
  // Samples -1 and 0 of each row side by side: one two-byte store per row.
  const __m128i pairs = _mm_unpacklo_epi8(_mm_packus_epi16(m1, m1), _mm_packus_epi16(p0, p0));
  alignas(16) uint16_t w[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), pairs);
  for (int j = 0; j < n; ++j) std::memcpy(s + j * along - 1, &w[j], 2);
}
}  // namespace
#endif

namespace {
// Lines `first` .. `first + 7` of an edge in two groups of four, a group
// only when its bit of `lanes` is set (plain form).
void filter_groups(uint8_t* s, ptrdiff_t along, ptrdiff_t across, unsigned lanes, int pq) {
  for (int g = 0; g < 2; ++g) {
    if (!(lanes & (1u << g))) continue;
    uint8_t* t = s + 4 * g * along;
    if (filter_line(t + 2 * along, across, pq)) {
      filter_line(t, across, pq);
      filter_line(t + along, across, pq);
      filter_line(t + 3 * along, across, pq);
    }
  }
}
}  // namespace

void loop_filter_edge(uint8_t* plane, ptrdiff_t pos, ptrdiff_t along, ptrdiff_t across, int len, int pquant) {
#if defined(__SSE2__)
  if (along == 1 || across == 1) {
    for (int i = 0; i + 3 < len; i += 8) {
      const int n = len - i >= 8 ? 8 : 4;
      uint8_t* s = plane + pos + along * i;
      if (along == 1) filter_columns(s, across, n, n == 8 ? 3 : 1, pquant);
      else filter_rows(s, along, n, n == 8 ? 3 : 1, pquant);
    }
    return;
  }
#endif
  for (int i = 0; i + 3 < len; i += 4) filter_groups(plane + pos + along * i, along, across, 1, pquant);
}

void loop_filter_row_segments(uint8_t* s, ptrdiff_t stride, const uint8_t* lanes, int count, int pquant) {
  // The segments with lanes on are gathered first, without branches: which
  // ones they are follows the stream and would defeat branch prediction.
  int on[512];
  for (int k0 = 0; k0 < count; k0 += 512) {
    const int end = count - k0 < 512 ? count : k0 + 512;
    int n = 0;
    for (int k = k0; k < end; ++k) {
      on[n] = k;
      n += lanes[k] != 0;
    }
    for (int i = 0; i < n; ++i) {
      const int k = on[i];
#if defined(__SSE2__)
      filter_columns<false>(s + 8 * k, stride, 8, lanes[k], pquant);
#else
      filter_groups(s + 8 * k, 1, stride, lanes[k], pquant);
#endif
    }
  }
}

void loop_filter_strip(uint8_t* s, ptrdiff_t stride, const uint8_t* boundary, const uint8_t* inner, int count,
                       int pquant) {
  // Edges in order (2k: right of block k, 2k+1: inside it), those with lanes
  // on gathered first as above. The last block has no edge on its right.
  int on[1024];
  for (int k0 = 0; k0 < count; k0 += 512) {
    const int end = count - k0 < 512 ? count : k0 + 512;
    int n = 0;
    for (int k = k0; k < end; ++k) {
      on[n] = 2 * k;
      n += k + 1 < count && boundary[k] != 0;
      on[n] = 2 * k + 1;
      n += inner != nullptr && inner[k] != 0;
    }
    for (int i = 0; i < n; ++i) {
      const int e = on[i], k = e >> 1;
      uint8_t* t = s + 8 * k + ((e & 1) ? 4 : 8);
      const unsigned lanes = (e & 1) ? inner[k] : boundary[k];
#if defined(__SSE2__)
      filter_rows<false>(t, stride, 8, lanes, pquant);
#else
      filter_groups(t, stride, 1, lanes, pquant);
#endif
    }
  }
}

void average_into(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int w, int h) {
  for (int i = 0; i < h; ++i, dst += ds, src += ss) {
#if defined(__SSE2__)
    for (int j = 0; j < w; j += 8)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_avg_epu8(load8(dst + j), load8(src + j)));
#else
    for (int j = 0; j < w; ++j) dst[j] = uint8_t((dst[j] + src[j] + 1) >> 1);
#endif
  }
}

void apply_ic(YuvFrame& f, uint8_t lumscale, uint8_t lumshift) {
  int scale, shift;
  if (lumscale == 0) {
    scale = -64;
    shift = lumshift < 32 ? 64 * (255 - 2 * lumshift) : 64 * (383 - 2 * lumshift);
  } else {
    scale = lumscale + 32;
    shift = lumshift < 32 ? 64 * lumshift : 64 * (lumshift - 64);
  }
  uint8_t luty[256], lutuv[256];
  for (int i = 0; i < 256; ++i) {
    luty[i] = clamp255((scale * i + shift + 32) >> 6);
    lutuv[i] = clamp255((scale * (i - 128) + 128 * 64 + 32) >> 6);
  }
  for (auto& v : f.y) v = luty[v];
  for (auto& v : f.u) v = lutuv[v];
  for (auto& v : f.v) v = lutuv[v];
}

void reduce_range(YuvFrame& f) {
  for (auto* p : {&f.y, &f.u, &f.v})
    for (auto& v : *p) v = uint8_t((v >> 1) + 64);
}

namespace {
// n bytes (8 <= n <= 32) as two overlapping pieces of 16 or 8.
inline void copy_short(uint8_t* dst, const uint8_t* src, int n) {
  if (n >= 16) {
    uint8_t a[16], b[16];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + n - 16, 16);
    std::memcpy(dst, a, 16);
    std::memcpy(dst + n - 16, b, 16);
  } else {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  }
}

// A window of the plane with rows y0 .. y0+n-1 and columns x0 .. x0+n-1 (n at
// most 19): the plane itself when inside, else a copy with clamped
// coordinates in buf. Returns the window's first sample and sets its stride.
const uint8_t* window(const uint8_t* src, int ss, int sw, int sh, int x0, int y0, int n, uint8_t* buf,
                      ptrdiff_t& stride) {
  if (x0 >= 0 && y0 >= 0 && x0 + n <= sw && y0 + n <= sh) {
    stride = ss;
    return src + ptrdiff_t(y0) * ss + x0;
  }
  if (x0 >= 0 && x0 + n <= sw && n >= 8) {
    // Only rows clamp: each row is n samples of the plane, copied as two
    // overlapping pieces (n is at most 19).
    for (int i = 0; i < n; ++i) {
      const int yy = y0 + i < 0 ? 0 : (y0 + i >= sh ? sh - 1 : y0 + i);
      copy_short(buf + i * n, src + ptrdiff_t(yy) * ss + x0, n);
    }
    stride = n;
    return buf;
  }
  // Columns: `left` copies of the first sample, the samples inside, then
  // copies of the last one.
  const int left = x0 < 0 ? (-x0 < n ? -x0 : n) : 0;
  const int first = x0 + left;  // first column read from the plane
  int inside = sw - first;
  inside = inside < 0 ? 0 : (inside > n - left ? n - left : inside);
  for (int i = 0; i < n; ++i) {
    const int yy = y0 + i < 0 ? 0 : (y0 + i >= sh ? sh - 1 : y0 + i);
    const uint8_t* row = src + ptrdiff_t(yy) * ss;
    uint8_t* out = buf + i * n;
    if (left) std::memset(out, row[0], size_t(left));
    if (inside) std::memcpy(out + left, row + first, size_t(inside));
    if (left + inside < n) std::memset(out + left + inside, row[sw - 1], size_t(n - left - inside));
  }
  stride = n;
  return buf;
}

// Weights sum to 16 or 64, so every sum fits 16 bits: the loop runs on
// 16-bit lanes (eight at a time where SSE2 is there).
template <int N, int SHIFT>
void bilinear_kernel(uint8_t* __restrict dst, ptrdiff_t ds, const uint8_t* __restrict s, ptrdiff_t ss, uint16_t wa,
                     uint16_t wb, uint16_t wc, uint16_t wd, uint16_t m) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = _mm_set1_epi16(int16_t(wa)), vb = _mm_set1_epi16(int16_t(wb));
  const __m128i vc = _mm_set1_epi16(int16_t(wc)), vd = _mm_set1_epi16(int16_t(wd));
  const __m128i vm = _mm_set1_epi16(int16_t(m));
  auto load8 = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  for (int i = 0; i < N; ++i, dst += ds, s += ss) {
    const uint8_t* t = s + ss;
    for (int j = 0; j < N; j += 8) {
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(load8(s + j), va), _mm_mullo_epi16(load8(s + j + 1), vb));
      v = _mm_add_epi16(v, _mm_mullo_epi16(load8(t + j), vc));
      v = _mm_add_epi16(v, _mm_mullo_epi16(load8(t + j + 1), vd));
      v = _mm_srli_epi16(_mm_add_epi16(v, vm), SHIFT);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(v, v));
    }
  }
#else
  for (int i = 0; i < N; ++i, dst += ds, s += ss) {
    const uint8_t* t = s + ss;
    for (int j = 0; j < N; ++j) {
      const uint16_t v = uint16_t(uint16_t(wa * s[j]) + uint16_t(wb * s[j + 1]) + uint16_t(wc * t[j]) +
                                  uint16_t(wd * t[j + 1]) + m);
      dst[j] = uint8_t(v >> SHIFT);
    }
  }
#endif
}
}  // namespace

void bilinear_block(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, int ss, int sw, int sh, int x, int y, int w,
                    int h, int fx, int fy, int f, bool rnd) {
  const int wa = (f - fx) * (f - fy), wb = fx * (f - fy), wc = (f - fx) * fy, wd = fx * fy;
  const int m = (f == 8 && rnd) ? 28 : f * f / 2 - (rnd ? 1 : 0);
  const int shift = f == 8 ? 6 : 4;
  if (w == h && (w == 8 || w == 16)) {
    uint8_t buf[17 * 17];
    ptrdiff_t stride = 0;
    const uint8_t* s = window(src, ss, sw, sh, x, y, w + 1, buf, stride);
    if (fx == 0 && fy == 0) {
      for (int i = 0; i < h; ++i) std::memcpy(dst + ptrdiff_t(i) * ds, s + ptrdiff_t(i) * stride, size_t(w));
      return;
    }
    const auto a = uint16_t(wa), b = uint16_t(wb), c = uint16_t(wc), d = uint16_t(wd), mm = uint16_t(m);
    if (w == 8 && f == 8) bilinear_kernel<8, 6>(dst, ds, s, stride, a, b, c, d, mm);
    else if (w == 8) bilinear_kernel<8, 4>(dst, ds, s, stride, a, b, c, d, mm);
    else if (f == 8) bilinear_kernel<16, 6>(dst, ds, s, stride, a, b, c, d, mm);
    else bilinear_kernel<16, 4>(dst, ds, s, stride, a, b, c, d, mm);
    return;
  }
  auto at = [&](int xx, int yy) {
    xx = xx < 0 ? 0 : (xx >= sw ? sw - 1 : xx);
    yy = yy < 0 ? 0 : (yy >= sh ? sh - 1 : yy);
    return int(src[ptrdiff_t(yy) * ss + xx]);
  };
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j)
      dst[ptrdiff_t(i) * ds + j] = clamp255((wa * at(x + j, y + i) + wb * at(x + j + 1, y + i) +
                                             wc * at(x + j, y + i + 1) + wd * at(x + j + 1, y + i + 1) + m) >>
                                            shift);
}

namespace {
template <int F>
inline int tap(int a, int b, int c, int d) {
  if constexpr (F == 1) return -4 * a + 53 * b + 18 * c - 3 * d;
  else if constexpr (F == 2) return -a + 9 * b + 9 * c - d;
  else return -3 * a + 18 * b + 53 * c - 4 * d;
}
constexpr int shift_of(int frac) { return frac == 2 ? 1 : 5; }

#if defined(__SSE2__)
// One-direction filter, eight samples at a time in 16-bit lanes: a filtered
// sample lies within -7 * 255 .. 71 * 255 and the final clamp is the pack's.
// `step` is 1 along rows, the stride along columns.
template <int N, int F, int SH>
void one_direction(uint8_t* dst, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss, ptrdiff_t step, int r) {
  constexpr int16_t c0 = F == 1 ? -4 : (F == 2 ? -1 : -3), c1 = F == 1 ? 53 : (F == 2 ? 9 : 18);
  constexpr int16_t c2 = F == 1 ? 18 : (F == 2 ? 9 : 53), c3 = F == 1 ? -3 : (F == 2 ? -1 : -4);
  const __m128i k0 = _mm_set1_epi16(c0), k1 = _mm_set1_epi16(c1), k2 = _mm_set1_epi16(c2), k3 = _mm_set1_epi16(c3);
  const __m128i vr = _mm_set1_epi16(int16_t(r)), zero = _mm_setzero_si128();
  auto at = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  for (int i = 0; i < N; ++i, dst += ds, s += ss)
    for (int j = 0; j < N; j += 8) {
      const uint8_t* p = s + j;
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(at(p - step), k0), _mm_mullo_epi16(at(p), k1));
      v = _mm_add_epi16(v, _mm_mullo_epi16(at(p + step), k2));
      v = _mm_add_epi16(v, _mm_mullo_epi16(at(p + 2 * step), k3));
      v = _mm_srai_epi16(_mm_add_epi16(v, vr), SH);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(v, v));
    }
}

// Both directions: the vertical pass on 16-bit lanes (its sums fit), the
// horizontal one on pairs of taps summed into 32 bits (its sums do not).
template <int N, int FX, int FY, int SH1>
void two_directions(uint8_t* dst, ptrdiff_t ds, const uint8_t* s, ptrdiff_t ss, int r1, int r2) {
  constexpr int16_t y0 = FY == 1 ? -4 : (FY == 2 ? -1 : -3), y1 = FY == 1 ? 53 : (FY == 2 ? 9 : 18);
  constexpr int16_t y2 = FY == 1 ? 18 : (FY == 2 ? 9 : 53), y3 = FY == 1 ? -3 : (FY == 2 ? -1 : -4);
  constexpr int16_t x0 = FX == 1 ? -4 : (FX == 2 ? -1 : -3), x1 = FX == 1 ? 53 : (FX == 2 ? 9 : 18);
  constexpr int16_t x2 = FX == 1 ? 18 : (FX == 2 ? 9 : 53), x3 = FX == 1 ? -3 : (FX == 2 ? -1 : -4);
  const __m128i k0 = _mm_set1_epi16(y0), k1 = _mm_set1_epi16(y1), k2 = _mm_set1_epi16(y2), k3 = _mm_set1_epi16(y3);
  const __m128i h01 = _mm_set_epi16(x1, x0, x1, x0, x1, x0, x1, x0), h23 = _mm_set_epi16(x3, x2, x3, x2, x3, x2, x3, x2);
  const __m128i vr1 = _mm_set1_epi16(int16_t(r1)), vr2 = _mm_set1_epi32(r2), zero = _mm_setzero_si128();
  auto at = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  // Columns -1 .. N+1 of each row, in overlapping groups of eight that
  // read no further than column N+1.
  constexpr int tw = N + 3;
  constexpr int kCols[3] = {-1, N == 16 ? 7 : 2, 10};
  constexpr int groups = N == 16 ? 3 : 2;
  alignas(16) int16_t tmp[N * tw + 8];
  for (int i = 0; i < N; ++i) {
    const uint8_t* c = s + ptrdiff_t(i) * ss;
    for (int g = 0; g < groups; ++g) {
      const int col = kCols[g];
      const uint8_t* p = c + col;
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(at(p - ss), k0), _mm_mullo_epi16(at(p), k1));
      v = _mm_add_epi16(v, _mm_mullo_epi16(at(p + ss), k2));
      v = _mm_add_epi16(v, _mm_mullo_epi16(at(p + 2 * ss), k3));
      v = _mm_srai_epi16(_mm_add_epi16(v, vr1), SH1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tmp + i * tw + col + 1), v);
    }
  }
  for (int i = 0; i < N; ++i, dst += ds) {
    const int16_t* t = tmp + i * tw + 1;
    for (int j = 0; j < N; j += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + j - 1));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + j));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + j + 1));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + j + 2));
      __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), h01),
                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, d), h23));
      __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), h01),
                                 _mm_madd_epi16(_mm_unpackhi_epi16(c, d), h23));
      lo = _mm_srai_epi32(_mm_add_epi32(lo, vr2), 7);
      hi = _mm_srai_epi32(_mm_add_epi32(hi, vr2), 7);
      const __m128i v = _mm_packs_epi32(lo, hi);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(v, v));
    }
  }
}
#endif

// s points at the block's first sample; rows -1 .. N+1 and columns
// -1 .. N+1 around the block are readable.
template <int N, int FX, int FY>
void bicubic_kernel(uint8_t* __restrict dst, ptrdiff_t ds, const uint8_t* __restrict s, ptrdiff_t ss, int rnd) {
  if constexpr (FX == 0 && FY == 0) {
    for (int i = 0; i < N; ++i) std::memcpy(dst + ptrdiff_t(i) * ds, s + ptrdiff_t(i) * ss, N);
  } else if constexpr (FX == 0) {
    constexpr int sh = FY == 2 ? 4 : 6;
    const int r = (FY == 2 ? 8 : 32) - (1 - rnd);
#if defined(__SSE2__)
    one_direction<N, FY, sh>(dst, ds, s, ss, ss, r);
#else
    for (int i = 0; i < N; ++i, dst += ds, s += ss)
      for (int j = 0; j < N; ++j) dst[j] = clamp255((tap<FY>(s[j - ss], s[j], s[j + ss], s[j + 2 * ss]) + r) >> sh);
#endif
  } else if constexpr (FY == 0) {
    constexpr int sh = FX == 2 ? 4 : 6;
    const int r = (FX == 2 ? 8 : 32) - rnd;
#if defined(__SSE2__)
    one_direction<N, FX, sh>(dst, ds, s, ss, 1, r);
#else
    for (int i = 0; i < N; ++i, dst += ds, s += ss)
      for (int j = 0; j < N; ++j) dst[j] = clamp255((tap<FX>(s[j - 1], s[j], s[j + 1], s[j + 2]) + r) >> sh);
#endif
  } else {
    // Vertical pass over columns -1 .. N+1 into 16 bits, then horizontal.
    constexpr int sh1 = (shift_of(FX) + shift_of(FY)) >> 1;
    const int r1 = (1 << (sh1 - 1)) + rnd - 1;
#if defined(__SSE2__)
    two_directions<N, FX, FY, sh1>(dst, ds, s, ss, r1, 64 - rnd);
#else
    constexpr int tw = N + 3;
    int16_t tmp[N * tw];
    for (int i = 0; i < N; ++i) {
      const uint8_t* c = s + ptrdiff_t(i) * ss - 1;
      for (int j = 0; j < tw; ++j)
        tmp[i * tw + j] = int16_t((tap<FY>(c[j - ss], c[j], c[j + ss], c[j + 2 * ss]) + r1) >> sh1);
    }
    const int r2 = 64 - rnd;
    for (int i = 0; i < N; ++i, dst += ds) {
      const int16_t* t = tmp + i * tw + 1;
      for (int j = 0; j < N; ++j) dst[j] = clamp255((tap<FX>(t[j - 1], t[j], t[j + 1], t[j + 2]) + r2) >> 7);
    }
#endif
  }
}

using BicubicKernel = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int);
template <int N, int FY>
constexpr BicubicKernel row_of(int fx) {
  return fx == 0 ? bicubic_kernel<N, 0, FY> : fx == 1 ? bicubic_kernel<N, 1, FY> : fx == 2 ? bicubic_kernel<N, 2, FY>
                                                                                           : bicubic_kernel<N, 3, FY>;
}
template <int N>
BicubicKernel kernel_of(int fx, int fy) {
  switch (fy) {
    case 0: return row_of<N, 0>(fx);
    case 1: return row_of<N, 1>(fx);
    case 2: return row_of<N, 2>(fx);
    default: return row_of<N, 3>(fx);
  }
}
}  // namespace

void bicubic_block(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, int ss, int sw, int sh, int x, int y, int size,
                   int fx, int fy, int rnd) {
  // The source window: rows y-1 .. y+size+1, columns x-1 .. x+size+1.
  uint8_t buf[19 * 19];
  ptrdiff_t stride = 0;
  const uint8_t* s = window(src, ss, sw, sh, x - 1, y - 1, size + 3, buf, stride) + stride + 1;
  if (size == 16) kernel_of<16>(fx & 3, fy & 3)(dst, ds, s, stride, rnd);
  else kernel_of<8>(fx & 3, fy & 3)(dst, ds, s, stride, rnd);
}

}  // namespace zantho::wmv::vc1
