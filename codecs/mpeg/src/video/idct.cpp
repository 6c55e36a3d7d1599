#include "video/idct.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zantho::mpeg2 {

namespace {
constexpr int W1 = 22725, W2 = 21407, W3 = 19266, W4 = 16383, W5 = 12873, W6 = 8867, W7 = 4520;

// Sums are formed in 64 bits: wild coefficient blocks must not overflow.
void idct_row(int16_t* r) {
  if (!(r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7])) {
    // DC only: every output is the DC scaled by 8 (as the full butterflies
    // give for all but the largest values).
    int16_t v = int16_t(uint16_t(r[0]) << 3);
    for (int k = 0; k < 8; ++k) r[k] = v;
    return;
  }
  int a0 = W4 * r[0] + (1 << 10);
  int a1 = a0, a2 = a0, a3 = a0;
  a0 += W2 * r[2];
  a1 += W6 * r[2];
  a2 -= W6 * r[2];
  a3 -= W2 * r[2];
  int b0 = W1 * r[1] + W3 * r[3];
  int b1 = W3 * r[1] - W7 * r[3];
  int b2 = W5 * r[1] - W1 * r[3];
  int b3 = W7 * r[1] - W5 * r[3];
  if (r[4] | r[5] | r[6] | r[7]) {
    a0 += W4 * r[4] + W6 * r[6];
    a1 += -W4 * r[4] - W2 * r[6];
    a2 += -W4 * r[4] + W2 * r[6];
    a3 += W4 * r[4] - W6 * r[6];
    b0 += W5 * r[5] + W7 * r[7];
    b1 += -W1 * r[5] - W5 * r[7];
    b2 += W7 * r[5] + W3 * r[7];
    b3 += W3 * r[5] - W1 * r[7];
  }
  r[0] = int16_t((int64_t(a0) + b0) >> 11);
  r[7] = int16_t((int64_t(a0) - b0) >> 11);
  r[1] = int16_t((int64_t(a1) + b1) >> 11);
  r[6] = int16_t((int64_t(a1) - b1) >> 11);
  r[2] = int16_t((int64_t(a2) + b2) >> 11);
  r[5] = int16_t((int64_t(a2) - b2) >> 11);
  r[3] = int16_t((int64_t(a3) + b3) >> 11);
  r[4] = int16_t((int64_t(a3) - b3) >> 11);
}

// The column pass, all eight columns at once (the loops over columns
// vectorise). Sums wrap in 32 bits instead of overflowing on wild input;
// for every block a valid stream produces they are exact.
template <bool kAdd>
void idct_cols(const int16_t* b, uint8_t* dest, ptrdiff_t stride) {
  int out[8][8];
  for (int c = 0; c < 8; ++c) {
    int a0 = W4 * (b[c] + ((1 << 19) / W4));
    int a1 = a0, a2 = a0, a3 = a0;
    a0 += W2 * b[16 + c] + W4 * b[32 + c] + W6 * b[48 + c];
    a1 += W6 * b[16 + c] - W4 * b[32 + c] - W2 * b[48 + c];
    a2 += -W6 * b[16 + c] - W4 * b[32 + c] + W2 * b[48 + c];
    a3 += -W2 * b[16 + c] + W4 * b[32 + c] - W6 * b[48 + c];
    int b0 = W1 * b[8 + c] + W3 * b[24 + c] + W5 * b[40 + c] + W7 * b[56 + c];
    int b1 = W3 * b[8 + c] - W7 * b[24 + c] - W1 * b[40 + c] - W5 * b[56 + c];
    int b2 = W5 * b[8 + c] - W1 * b[24 + c] + W7 * b[40 + c] + W3 * b[56 + c];
    int b3 = W7 * b[8 + c] - W5 * b[24 + c] + W3 * b[40 + c] - W1 * b[56 + c];
    out[0][c] = int32_t(uint32_t(a0) + uint32_t(b0)) >> 20;
    out[7][c] = int32_t(uint32_t(a0) - uint32_t(b0)) >> 20;
    out[1][c] = int32_t(uint32_t(a1) + uint32_t(b1)) >> 20;
    out[6][c] = int32_t(uint32_t(a1) - uint32_t(b1)) >> 20;
    out[2][c] = int32_t(uint32_t(a2) + uint32_t(b2)) >> 20;
    out[5][c] = int32_t(uint32_t(a2) - uint32_t(b2)) >> 20;
    out[3][c] = int32_t(uint32_t(a3) + uint32_t(b3)) >> 20;
    out[4][c] = int32_t(uint32_t(a3) - uint32_t(b3)) >> 20;
  }
  for (int k = 0; k < 8; ++k, dest += stride) {
    for (int c = 0; c < 8; ++c) {
      int v = kAdd ? dest[c] + out[k][c] : out[k][c];
      dest[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

template <bool kAdd>
void idct(uint8_t* dest, ptrdiff_t stride, int16_t* block) {
  for (int r = 0; r < 8; ++r) idct_row(block + 8 * r);
  idct_cols<kAdd>(block, dest, stride);
}
}  // namespace

void simple_idct_put_plain(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<false>(dest, stride, block); }
void simple_idct_add_plain(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<true>(dest, stride, block); }

#if defined(__SSE2__)
namespace {
// Rows of eight 16-bit values become columns.
inline void transpose8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i pair(int lo, int hi) { return _mm_set1_epi32(int32_t(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16))); }

// The butterflies on eight lanes at once: x[k] holds input k of every lane.
// Products and sums are 32-bit and wrap, which leaves the bits the shifts
// keep exactly as the plain form's wider sums give them. kShift 11 (rows)
// keeps the low 16 bits of each result, as the plain form's 16-bit store
// does; kShift 20 (columns) gives results that always fit.
template <int kShift>
inline void butterflies(const __m128i x[8], __m128i round, __m128i out[8]) {
  const __m128i c42 = pair(W4, W2), c46 = pair(W4, W6), c4m6 = pair(W4, -W6), c4m2 = pair(W4, -W2);
  const __m128i m4m2 = pair(-W4, -W2), m42 = pair(-W4, W2);
  const __m128i c13 = pair(W1, W3), c57 = pair(W5, W7), c3m7 = pair(W3, -W7), m1m5 = pair(-W1, -W5);
  const __m128i c5m1 = pair(W5, -W1), c73 = pair(W7, W3), c7m5 = pair(W7, -W5), c3m1 = pair(W3, -W1);
  __m128i r[2][8];
  for (int h = 0; h < 2; ++h) {
    auto unpack = [h](__m128i a, __m128i b) { return h ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    const __m128i x02 = unpack(x[0], x[2]), x46 = unpack(x[4], x[6]);
    const __m128i x13 = unpack(x[1], x[3]), x57 = unpack(x[5], x[7]);
    auto madd = [](__m128i a, __m128i b) { return _mm_madd_epi16(a, b); };
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); };
    const __m128i a0 = add(add(madd(x02, c42), madd(x46, c46)), round);
    const __m128i a1 = add(add(madd(x02, c46), madd(x46, m4m2)), round);
    const __m128i a2 = add(add(madd(x02, c4m6), madd(x46, m42)), round);
    const __m128i a3 = add(add(madd(x02, c4m2), madd(x46, c4m6)), round);
    const __m128i b0 = add(madd(x13, c13), madd(x57, c57));
    const __m128i b1 = add(madd(x13, c3m7), madd(x57, m1m5));
    const __m128i b2 = add(madd(x13, c5m1), madd(x57, c73));
    const __m128i b3 = add(madd(x13, c7m5), madd(x57, c3m1));
    const __m128i sums[8] = {add(a0, b0), add(a1, b1), add(a2, b2), add(a3, b3),
                             _mm_sub_epi32(a3, b3), _mm_sub_epi32(a2, b2), _mm_sub_epi32(a1, b1),
                             _mm_sub_epi32(a0, b0)};
    for (int k = 0; k < 8; ++k)
      r[h][k] = kShift == 11 ? _mm_srai_epi32(_mm_slli_epi32(sums[k], 5), 16) : _mm_srai_epi32(sums[k], kShift);
  }
  for (int k = 0; k < 8; ++k) out[k] = _mm_packs_epi32(r[0][k], r[1][k]);
}

template <bool kAdd>
void idct_sse2(uint8_t* dest, ptrdiff_t stride, const int16_t* block) {
  __m128i v[8], o[8];
  for (int k = 0; k < 8; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
  transpose8(v);  // v[k]: coefficient k of every row
  butterflies<11>(v, _mm_set1_epi32(1 << 10), o);
  // Rows holding only their first coefficient take it times 8.
  const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(v[1], v[2]), _mm_or_si128(v[3], v[4])),
                                  _mm_or_si128(_mm_or_si128(v[5], v[6]), v[7]));
  const __m128i dc_only = _mm_cmpeq_epi16(ac, _mm_setzero_si128());
  const __m128i dc = _mm_and_si128(dc_only, _mm_slli_epi16(v[0], 3));
  for (int k = 0; k < 8; ++k) o[k] = _mm_or_si128(dc, _mm_andnot_si128(dc_only, o[k]));
  transpose8(o);  // o[r]: row r of the row results
  butterflies<20>(o, _mm_set1_epi32(W4 * ((1 << 19) / W4)), v);
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 8; ++k, dest += stride) {
    __m128i p = v[k];
    if constexpr (kAdd)
      p = _mm_add_epi16(p, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dest)), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), _mm_packus_epi16(p, p));
  }
}
}  // namespace

void simple_idct_put(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct_sse2<false>(dest, stride, block); }
void simple_idct_add(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct_sse2<true>(dest, stride, block); }
#else
void simple_idct_put(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<false>(dest, stride, block); }
void simple_idct_add(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<true>(dest, stride, block); }
#endif

}  // namespace zantho::mpeg2
