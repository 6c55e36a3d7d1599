/*
 * Inverse transforms for residual blocks of 64 row-major values, done in place. apply_idct picks
 * by type code the full 8x8 transform or 8x4, 4x8 or 4x4 sub-blocks built from the 8- and 4-point
 * integer kernels t8 and t4. Each uses a first pass rounded by 4 and shifted by 3 and a second
 * rounded by 64 and shifted by 7. With SSE2, the 8x8, 8x4 and 4x8 parts run four lanes at a time
 * through t8_lanes, t4_lanes and transpose4, following the same steps as the _plain versions,
 * which serve otherwise. apply_wmv3_idct adds a non-integer route that narrows the block to 16
 * bits and runs fixed-point row and column passes.
 */
#include "vc1/transform.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zantho::wmv::vc1 {

namespace {

// Arithmetic on hostile coefficients wraps instead of overflowing: the
// 8- and 4-point transforms compute in unsigned 32 bits.

// The 8-point transform of d[0..7] (stride s) with rounding r into y[0..7].
inline void t8(const int32_t* d, int s, uint32_t r, uint32_t y[8]) {
  // Inputs are reinterpreted as unsigned, so every sum and product below wraps modulo 2^32; sh
  // later reads the result back as signed.
  const uint32_t d0 = uint32_t(d[0]), d1 = uint32_t(d[s]), d2 = uint32_t(d[2 * s]), d3 = uint32_t(d[3 * s]),
                 d4 = uint32_t(d[4 * s]), d5 = uint32_t(d[5 * s]), d6 = uint32_t(d[6 * s]), d7 = uint32_t(d[7 * s]);
  // The even part weights d0 and d4 by 12 and d2 and d6 by 16 and 6. The rounding r is added once
  // here and so reaches all eight outputs.
  const uint32_t t1 = 12 * (d0 + d4) + r, t2 = 12 * (d0 - d4) + r;
  const uint32_t t3 = 16 * d2 + 6 * d6, t4 = 6 * d2 - 16 * d6;
  const uint32_t e0 = t1 + t3, e1 = t2 + t4, e2 = t2 - t4, e3 = t1 - t3;
  // The odd part weights d1, d3, d5 and d7 by 16, 15, 9 and 4 in rotating sign patterns. Outputs n
  // and 7-n are the even term plus and minus the matching odd term. DC example: d0 = 1, r = 4
  // gives t1 = t2 = 16 with every odd sum 0, so every y is 16, and a shift by 3 gives 2.
  const uint32_t o0 = 16 * d1 + 15 * d3 + 9 * d5 + 4 * d7;
  const uint32_t o1 = 15 * d1 - 4 * d3 - 16 * d5 - 9 * d7;
  const uint32_t o2 = 9 * d1 - 16 * d3 + 4 * d5 + 15 * d7;
  const uint32_t o3 = 4 * d1 - 9 * d3 + 15 * d5 - 16 * d7;
  y[0] = e0 + o0;
  y[1] = e1 + o1;
  y[2] = e2 + o2;
  y[3] = e3 + o3;
  y[4] = e3 - o3;
  y[5] = e2 - o2;
  y[6] = e1 - o1;
  y[7] = e0 - o0;
}

// The 4-point kernel weights d0 and d2 by 17 and d1 and d3 by 22 and 10, with r folded into both
// even terms. DC example: d0 = 1, r = 4 gives 21 on every output.
inline void t4(const int32_t* d, int s, uint32_t r, uint32_t y[4]) {
  const uint32_t d0 = uint32_t(d[0]), d1 = uint32_t(d[s]), d2 = uint32_t(d[2 * s]), d3 = uint32_t(d[3 * s]);
  const uint32_t t1 = 17 * (d0 + d2) + r, t2 = 17 * (d0 - d2) + r;
  const uint32_t t3 = 22 * d1 + 10 * d3, t4v = 22 * d3 - 10 * d1;
  y[0] = t1 + t3;
  y[1] = t2 - t4v;
  y[2] = t2 + t4v;
  y[3] = t1 - t3;
}

// Shifts in 32 bits after wrapping, as the transform's registers would.
inline int32_t sh(uint32_t v, int n) { return int32_t(v) >> n; }
// Only the low 32 bits of a 64-bit sum are kept, so the fixed-point passes wrap the same way as
// the integer kernels.
inline int32_t sh(int64_t v, int n) { return sh(uint32_t(uint64_t(v)), n); }

}  // namespace

#if defined(__SSE2__)
namespace {
// t8 on four columns at once (lane j: column j), in wrapping 32-bit lanes;
// the constant products are shifts and adds, exact under wrapping.
inline void t8_lanes(const __m128i d[8], __m128i r, __m128i y[8]) {
  auto shl = [](__m128i v, int n) { return _mm_slli_epi32(v, n); };
  auto add = [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); };
  auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi32(a, b); };
  // SSE2 has no lane-wise 32-bit multiply that keeps the low half, so constant products become
  // shifts and adds: 12v = 8v + 4v and 6v = 4v + 2v.
  auto x12 = [&](__m128i v) { return add(shl(v, 3), shl(v, 2)); };
  auto x6 = [&](__m128i v) { return add(shl(v, 2), shl(v, 1)); };
  const __m128i t1 = add(x12(add(d[0], d[4])), r), t2 = add(x12(sub(d[0], d[4])), r);
  const __m128i t3 = add(shl(d[2], 4), x6(d[6])), t4 = sub(x6(d[2]), shl(d[6], 4));
  const __m128i e0 = add(t1, t3), e1 = add(t2, t4), e2 = sub(t2, t4), e3 = sub(t1, t3);
  // 4x, 9x, 15x and 16x of each odd input.
  __m128i m4[4], m9[4], m15[4], m16[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i v = d[2 * i + 1];
    m4[i] = shl(v, 2);
    m9[i] = add(shl(v, 3), v);
    m16[i] = shl(v, 4);
    m15[i] = sub(m16[i], v);
  }
  // o0..o3 use the same weights and signs as t8's odd sums, term by term.
  const __m128i o0 = add(add(m16[0], m15[1]), add(m9[2], m4[3]));
  const __m128i o1 = sub(sub(m15[0], m4[1]), add(m16[2], m9[3]));
  const __m128i o2 = add(sub(m9[0], m16[1]), add(m4[2], m15[3]));
  const __m128i o3 = sub(add(sub(m4[0], m9[1]), m15[2]), m16[3]);
  y[0] = add(e0, o0);
  y[1] = add(e1, o1);
  y[2] = add(e2, o2);
  y[3] = add(e3, o3);
  y[4] = sub(e3, o3);
  y[5] = sub(e2, o2);
  y[6] = sub(e1, o1);
  y[7] = sub(e0, o0);
}

// Afterwards a holds lane 0 of the four inputs, b lane 1, c lane 2 and d lane 3; e.g. a becomes a0
// b0 c0 d0.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}
}  // namespace

// lo and hi hold the left and right four columns of every row, so each first-pass t8_lanes call
// transforms four columns at once, as idct8x8_plain does one column at a time.
void idct8x8(int32_t block[64]) {
  // Rows as vectors: the first pass runs down the columns, four at a time.
  __m128i lo[8], hi[8], y[8];
  for (int n = 0; n < 8; ++n) {
    lo[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * n));
    hi[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * n + 4));
  }
  const __m128i r4 = _mm_set1_epi32(4), r64 = _mm_set1_epi32(64), one = _mm_set1_epi32(1);
  t8_lanes(lo, r4, y);
  // srai is the arithmetic shift, giving the same value as sh(y, 3) in the plain version.
  for (int n = 0; n < 8; ++n) lo[n] = _mm_srai_epi32(y[n], 3);
  t8_lanes(hi, r4, y);
  for (int n = 0; n < 8; ++n) hi[n] = _mm_srai_epi32(y[n], 3);
  // Transposed, the second pass runs along the rows: input c holds column c
  // of every row (rows 0-3 in a, 4-7 in b).
  __m128i a[8] = {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
  __m128i b[8] = {lo[4], lo[5], lo[6], lo[7], hi[4], hi[5], hi[6], hi[7]};
  transpose4(a[0], a[1], a[2], a[3]);
  transpose4(a[4], a[5], a[6], a[7]);
  transpose4(b[0], b[1], b[2], b[3]);
  transpose4(b[4], b[5], b[6], b[7]);
  // a[c] = column c of rows 0-3 (first pass outputs), b[c] the same of rows 4-7.
  t8_lanes(a, r64, y);
  // Outputs 4..7 get an extra 1 before the shift by 7, as in the plain version; output n is stored
  // in row n.
  for (int n = 0; n < 8; ++n) {
    const __m128i v = n >= 4 ? _mm_add_epi32(y[n], one) : y[n];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n), _mm_srai_epi32(v, 7));
  }
  t8_lanes(b, r64, y);
  for (int n = 0; n < 8; ++n) {
    const __m128i v = n >= 4 ? _mm_add_epi32(y[n], one) : y[n];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n + 4), _mm_srai_epi32(v, 7));
  }
}

namespace {
// t4 on four lanes, as t8_lanes does t8.
inline void t4_lanes(const __m128i d[4], __m128i r, __m128i y[4]) {
  auto shl = [](__m128i v, int n) { return _mm_slli_epi32(v, n); };
  auto add = [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); };
  auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi32(a, b); };
  auto x17 = [&](__m128i v) { return add(shl(v, 4), v); };
  auto x22 = [&](__m128i v) { return add(add(shl(v, 4), shl(v, 2)), shl(v, 1)); };
  auto x10 = [&](__m128i v) { return add(shl(v, 3), shl(v, 1)); };
  const __m128i t1 = add(x17(add(d[0], d[2])), r), t2 = add(x17(sub(d[0], d[2])), r);
  const __m128i t3 = add(x22(d[1]), x10(d[3])), t4 = sub(x22(d[3]), x10(d[1]));
  y[0] = add(t1, t3);
  y[1] = sub(t2, t4);
  y[2] = add(t2, t4);
  y[3] = sub(t1, t3);
}
inline __m128i load4x32(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4x32(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
}  // namespace

// The four rows from first_row get the 8-point pass along each row, then the 4-point pass down all
// eight columns of those rows; the other four rows are not touched.
void inv_trans_8x4_part(int32_t block[64], int first_row) {
  int32_t* b = block + 8 * first_row;
  // Rows along lanes first: transposed, lane r holds row r.
  __m128i c[8], y[8];
  for (int r = 0; r < 4; ++r) {
    c[r] = load4x32(b + 8 * r);
    c[4 + r] = load4x32(b + 8 * r + 4);
  }
  transpose4(c[0], c[1], c[2], c[3]);
  transpose4(c[4], c[5], c[6], c[7]);
  t8_lanes(c, _mm_set1_epi32(4), y);
  for (int n = 0; n < 8; ++n) y[n] = _mm_srai_epi32(y[n], 3);
  // Back to rows (lanes: columns) for the 4-point pass down the columns.
  transpose4(y[0], y[1], y[2], y[3]);
  transpose4(y[4], y[5], y[6], y[7]);
  const __m128i r64 = _mm_set1_epi32(64);
  __m128i z[4];
  // half 0 covers columns 0-3 with y[0..3], and half 1 covers columns 4-7 with y[4..7].
  for (int half = 0; half < 2; ++half) {
    t4_lanes(y + 4 * half, r64, z);
    for (int n = 0; n < 4; ++n) store4x32(b + 8 * n + 4 * half, _mm_srai_epi32(z[n], 7));
  }
}

// On the four columns from first_col, the 4-point pass runs along each of the eight rows, then the
// 8-point pass runs down each column, with the extra 1 on outputs 4..7.
void inv_trans_4x8_part(int32_t block[64], int first_col) {
  int32_t* b = block + first_col;
  __m128i c[4], d[4], z[4], w[4];
  for (int r = 0; r < 4; ++r) {
    c[r] = load4x32(b + 8 * r);
    d[r] = load4x32(b + 8 * (r + 4));
  }
  // Lane r holds row r (c: rows 0-3, d: rows 4-7) for the 4-point pass along the rows.
  transpose4(c[0], c[1], c[2], c[3]);
  transpose4(d[0], d[1], d[2], d[3]);
  const __m128i r4 = _mm_set1_epi32(4);
  t4_lanes(c, r4, z);
  t4_lanes(d, r4, w);
  __m128i rows[8];
  for (int n = 0; n < 4; ++n) {
    rows[n] = _mm_srai_epi32(z[n], 3);
    rows[4 + n] = _mm_srai_epi32(w[n], 3);
  }
  transpose4(rows[0], rows[1], rows[2], rows[3]);
  transpose4(rows[4], rows[5], rows[6], rows[7]);
  // rows[r]: row r, lanes the four columns; the 8-point pass runs down them.
  __m128i y[8];
  t8_lanes(rows, _mm_set1_epi32(64), y);
  const __m128i one = _mm_set1_epi32(1);
  for (int n = 0; n < 8; ++n) store4x32(b + 8 * n, _mm_srai_epi32(n >= 4 ? _mm_add_epi32(y[n], one) : y[n], 7));
}
#else
void idct8x8(int32_t block[64]) { idct8x8_plain(block); }
void inv_trans_8x4_part(int32_t block[64], int first_row) { inv_trans_8x4_part_plain(block, first_row); }
void inv_trans_4x8_part(int32_t block[64], int first_col) { inv_trans_4x8_part_plain(block, first_col); }
#endif

// The first pass runs t8 down each column j of block and stores its outputs as row j of tmp. The
// second runs t8 down each column k of tmp and writes output n to block[8n + k], adding 1 to
// outputs 4..7 before the final shift.
void idct8x8_plain(int32_t block[64]) {
  int32_t tmp[64];
  uint32_t y[8];
  for (int j = 0; j < 8; ++j) {
    t8(block + j, 8, 4, y);
    for (int n = 0; n < 8; ++n) tmp[8 * j + n] = sh(y[n], 3);
  }
  for (int k = 0; k < 8; ++k) {
    t8(tmp + k, 8, 64, y);
    for (int n = 0; n < 8; ++n) block[8 * n + k] = sh(y[n] + (n >= 4 ? 1 : 0), 7);
  }
}

// t8 reads its whole row into locals before writing, so overwriting that row in place does not
// disturb its inputs. Then t4 runs down each of the eight columns over those four rows, with no
// extra 1.
void inv_trans_8x4_part_plain(int32_t block[64], int first_row) {
  uint32_t y[8];
  int32_t* b = block + 8 * first_row;
  for (int r = 0; r < 4; ++r) {
    t8(b + 8 * r, 1, 4, y);
    for (int n = 0; n < 8; ++n) b[8 * r + n] = sh(y[n], 3);
  }
  uint32_t z[4];
  for (int c = 0; c < 8; ++c) {
    t4(b + c, 8, 64, z);
    for (int n = 0; n < 4; ++n) b[8 * n + c] = sh(z[n], 7);
  }
}

// The same scheme on columns first_col..first_col+3: t4 along all eight rows, then t8 down the
// four columns, where outputs 4..7 get 1 added before the shift by 7.
void inv_trans_4x8_part_plain(int32_t block[64], int first_col) {
  uint32_t z[4];
  int32_t* b = block + first_col;
  for (int r = 0; r < 8; ++r) {
    t4(b + 8 * r, 1, 4, z);
    for (int n = 0; n < 4; ++n) b[8 * r + n] = sh(z[n], 3);
  }
  uint32_t y[8];
  for (int c = 0; c < 4; ++c) {
    t8(b + c, 8, 64, y);
    for (int n = 0; n < 8; ++n) b[8 * n + c] = sh(y[n] + (n >= 4 ? 1 : 0), 7);
  }
}

// Transforms the 4x4 sub-block whose top-left is (first_row, first_col): t4 along its four rows,
// then down its four columns, both in place.
void inv_trans_4x4_part(int32_t block[64], int first_row, int first_col) {
  uint32_t z[4];
  int32_t* b = block + 8 * first_row + first_col;
  for (int r = 0; r < 4; ++r) {
    t4(b + 8 * r, 1, 4, z);
    for (int n = 0; n < 4; ++n) b[8 * r + n] = sh(z[n], 3);
  }
  for (int c = 0; c < 4; ++c) {
    t4(b + c, 8, 64, z);
    for (int n = 0; n < 4; ++n) b[8 * n + c] = sh(z[n], 7);
  }
}

// Types 1 and 2 transform the lower and upper 8x4 halves and 3 both; 4 and 5 the right and left
// 4x8 halves and 6 both; 7 all four 4x4 quarters. Any other value, including 0, runs the full 8x8.
// Parts not named stay as they are, e.g. type 1 leaves rows 0..3 unchanged.
void apply_idct(int32_t block[64], uint8_t type) {
  switch (type) {
    case 1: inv_trans_8x4_part(block, 4); break;
    case 2: inv_trans_8x4_part(block, 0); break;
    case 3:
      inv_trans_8x4_part(block, 0);
      inv_trans_8x4_part(block, 4);
      break;
    case 4: inv_trans_4x8_part(block, 4); break;
    case 5: inv_trans_4x8_part(block, 0); break;
    case 6:
      inv_trans_4x8_part(block, 0);
      inv_trans_4x8_part(block, 4);
      break;
    case 7:
      inv_trans_4x4_part(block, 0, 0);
      inv_trans_4x4_part(block, 0, 4);
      inv_trans_4x4_part(block, 4, 0);
      inv_trans_4x4_part(block, 4, 4);
      break;
    default: idct8x8(block); break;
  }
}

namespace {

// Weights for the non-integer passes. Each rounding constant below is half of its following shift:
// 1024 with 11, 524288 with 20, 65536 with 17.
constexpr int W1 = 22725, W2 = 21407, W3 = 19266, W4 = 16383, W5 = 12873, W6 = 8867, W7 = 4520;
constexpr int R0 = 23170, R1 = 30274, R2 = 12540;
constexpr int C0 = 2896, C1 = 3784, C2 = 1567;

// Keeps the low 16 bits as a signed value, so results wrap rather than saturate, e.g. 40000
// becomes -25536.
inline int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

void row8(int16_t* x) {
  // When x[1..7] are all zero, the row is filled with x[0] * 8 without the multiplies; for x[0] =
  // 1 the full path gives (16383 + 1024) >> 11 = 8 as well.
  if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
    const int16_t v = s16(x[0] * 8);
    for (int i = 0; i < 8; ++i) x[i] = v;
    return;
  }
  const int64_t a0 = W4 * x[0] + W2 * x[2] + W4 * x[4] + W6 * x[6] + 1024;
  const int64_t a1 = W4 * x[0] + W6 * x[2] - W4 * x[4] - W2 * x[6] + 1024;
  const int64_t a2 = W4 * x[0] - W6 * x[2] - W4 * x[4] + W2 * x[6] + 1024;
  const int64_t a3 = W4 * x[0] - W2 * x[2] + W4 * x[4] - W6 * x[6] + 1024;
  const int64_t b0 = W1 * x[1] + W3 * x[3] + W5 * x[5] + W7 * x[7];
  const int64_t b1 = W3 * x[1] - W7 * x[3] - W1 * x[5] - W5 * x[7];
  const int64_t b2 = W5 * x[1] - W1 * x[3] + W7 * x[5] + W3 * x[7];
  const int64_t b3 = W7 * x[1] - W5 * x[3] + W3 * x[5] - W1 * x[7];
  x[0] = s16(sh(a0 + b0, 11));
  x[1] = s16(sh(a1 + b1, 11));
  x[2] = s16(sh(a2 + b2, 11));
  x[3] = s16(sh(a3 + b3, 11));
  x[4] = s16(sh(a3 - b3, 11));
  x[5] = s16(sh(a2 - b2, 11));
  x[6] = s16(sh(a1 - b1, 11));
  x[7] = s16(sh(a0 - b0, 11));
}

void col8(int16_t* x) {
  // at() widens each column entry at stride 8 to 64 bits, so these products and sums are formed in
  // 64 bits before the shift by 20.
  auto at = [&](int i) -> int64_t { return x[8 * i]; };
  const int64_t a0 = W4 * at(0) + W2 * at(2) + W4 * at(4) + W6 * at(6) + 524288;
  const int64_t a1 = W4 * at(0) + W6 * at(2) - W4 * at(4) - W2 * at(6) + 524288;
  const int64_t a2 = W4 * at(0) - W6 * at(2) - W4 * at(4) + W2 * at(6) + 524288;
  const int64_t a3 = W4 * at(0) - W2 * at(2) + W4 * at(4) - W6 * at(6) + 524288;
  const int64_t b0 = W1 * at(1) + W3 * at(3) + W5 * at(5) + W7 * at(7);
  const int64_t b1 = W3 * at(1) - W7 * at(3) - W1 * at(5) - W5 * at(7);
  const int64_t b2 = W5 * at(1) - W1 * at(3) + W7 * at(5) + W3 * at(7);
  const int64_t b3 = W7 * at(1) - W5 * at(3) + W3 * at(5) - W1 * at(7);
  x[0] = s16(sh(a0 + b0, 20));
  x[8] = s16(sh(a1 + b1, 20));
  x[16] = s16(sh(a2 + b2, 20));
  x[24] = s16(sh(a3 + b3, 20));
  x[32] = s16(sh(a3 - b3, 20));
  x[40] = s16(sh(a2 - b2, 20));
  x[48] = s16(sh(a1 - b1, 20));
  x[56] = s16(sh(a0 - b0, 20));
}

void row4(int16_t* x) {
  // The 4-point row pass over x[0..3] with weights R0, R1 and R2 and a final shift by 11.
  const int64_t c0 = R0 * (x[0] + x[2]) + 1024, c2 = R0 * (x[0] - x[2]) + 1024;
  const int64_t c1 = R1 * x[1] + R2 * x[3], c3 = R2 * x[1] - R1 * x[3];
  x[0] = s16(sh(c0 + c1, 11));
  x[1] = s16(sh(c2 + c3, 11));
  x[2] = s16(sh(c2 - c3, 11));
  x[3] = s16(sh(c0 - c1, 11));
}

void col4(int16_t* x) {
  // The 4-point column pass over x[0], x[8], x[16] and x[24] with a final shift by 17.
  const int64_t c0 = C0 * (x[0] + x[16]) + 65536, c2 = C0 * (x[0] - x[16]) + 65536;
  const int64_t c1 = C1 * x[8] + C2 * x[24], c3 = C2 * x[8] - C1 * x[24];
  x[0] = s16(sh(c0 + c1, 17));
  x[8] = s16(sh(c2 + c3, 17));
  x[16] = s16(sh(c2 - c3, 17));
  x[24] = s16(sh(c0 - c1, 17));
}

}  // namespace

void simple_idct_8x8(int16_t b[64]) {
  for (int r = 0; r < 8; ++r) row8(b + 8 * r);
  for (int c = 0; c < 8; ++c) col8(b + c);
}
// The sub-block variants run row passes over their own rows, then column passes starting from the
// sub-block's top-left, matching the halves and quarters apply_idct uses.
void simple_idct_84(int16_t b[64], int first_row) {
  for (int r = 0; r < 4; ++r) row8(b + 8 * (first_row + r));
  for (int c = 0; c < 8; ++c) col4(b + 8 * first_row + c);
}
void simple_idct_48(int16_t b[64], int first_col) {
  for (int r = 0; r < 8; ++r) row4(b + 8 * r + first_col);
  for (int c = 0; c < 4; ++c) col8(b + first_col + c);
}
void simple_idct_44(int16_t b[64], int first_row, int first_col) {
  for (int r = 0; r < 4; ++r) row4(b + 8 * (first_row + r) + first_col);
  for (int c = 0; c < 4; ++c) col4(b + 8 * first_row + first_col + c);
}

// With integer set this is apply_idct. Otherwise the block is narrowed to 16 bits through s16,
// transformed by the same type codes with the fixed-point passes, and widened back, so input
// values outside the 16-bit range wrap.
void apply_wmv3_idct(int32_t block[64], uint8_t type, bool integer) {
  if (integer) {
    apply_idct(block, type);
    return;
  }
  int16_t b[64];
  for (int i = 0; i < 64; ++i) b[i] = s16(block[i]);
  switch (type) {
    case 1: simple_idct_84(b, 4); break;
    case 2: simple_idct_84(b, 0); break;
    case 3:
      simple_idct_84(b, 0);
      simple_idct_84(b, 4);
      break;
    case 4: simple_idct_48(b, 4); break;
    case 5: simple_idct_48(b, 0); break;
    case 6:
      simple_idct_48(b, 0);
      simple_idct_48(b, 4);
      break;
    case 7:
      simple_idct_44(b, 0, 0);
      simple_idct_44(b, 0, 4);
      simple_idct_44(b, 4, 0);
      simple_idct_44(b, 4, 4);
      break;
    default: simple_idct_8x8(b); break;
  }
  for (int i = 0; i < 64; ++i) block[i] = b[i];
}

}  // namespace zantho::wmv::vc1
