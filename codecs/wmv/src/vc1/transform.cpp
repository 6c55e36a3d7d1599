#include "vc1/transform.hpp"

namespace zantho::wmv::vc1 {

namespace {

// Arithmetic on hostile coefficients wraps instead of overflowing: the
// 8- and 4-point transforms compute in unsigned 32 bits.

// The 8-point transform of d[0..7] (stride s) with rounding r into y[0..7].
inline void t8(const int32_t* d, int s, uint32_t r, uint32_t y[8]) {
  const uint32_t d0 = uint32_t(d[0]), d1 = uint32_t(d[s]), d2 = uint32_t(d[2 * s]), d3 = uint32_t(d[3 * s]),
                 d4 = uint32_t(d[4 * s]), d5 = uint32_t(d[5 * s]), d6 = uint32_t(d[6 * s]), d7 = uint32_t(d[7 * s]);
  const uint32_t t1 = 12 * (d0 + d4) + r, t2 = 12 * (d0 - d4) + r;
  const uint32_t t3 = 16 * d2 + 6 * d6, t4 = 6 * d2 - 16 * d6;
  const uint32_t e0 = t1 + t3, e1 = t2 + t4, e2 = t2 - t4, e3 = t1 - t3;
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
inline int32_t sh(int64_t v, int n) { return sh(uint32_t(uint64_t(v)), n); }

}  // namespace

void idct8x8(int32_t block[64]) {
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

void inv_trans_8x4_part(int32_t block[64], int first_row) {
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

void inv_trans_4x8_part(int32_t block[64], int first_col) {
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

constexpr int W1 = 22725, W2 = 21407, W3 = 19266, W4 = 16383, W5 = 12873, W6 = 8867, W7 = 4520;
constexpr int R0 = 23170, R1 = 30274, R2 = 12540;
constexpr int C0 = 2896, C1 = 3784, C2 = 1567;

inline int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

void row8(int16_t* x) {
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
  const int64_t c0 = R0 * (x[0] + x[2]) + 1024, c2 = R0 * (x[0] - x[2]) + 1024;
  const int64_t c1 = R1 * x[1] + R2 * x[3], c3 = R2 * x[1] - R1 * x[3];
  x[0] = s16(sh(c0 + c1, 11));
  x[1] = s16(sh(c2 + c3, 11));
  x[2] = s16(sh(c2 - c3, 11));
  x[3] = s16(sh(c0 - c1, 11));
}

void col4(int16_t* x) {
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
