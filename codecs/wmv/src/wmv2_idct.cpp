// The WMV2 8x8 inverse transform and the two half-block transforms.
#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>

#include "wmv2_dsp.hpp"

namespace zantho::wmv {
namespace {

// Arithmetic on hostile coefficients may leave 32 bits; wrap it the way
// two's-complement hardware does instead of relying on undefined overflow.
inline int32_t w32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Saturates a reconstructed sample to 0-255.
inline uint8_t clip_u8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

constexpr int W0 = 2048, W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// (181 * x + 128) >> 8 with two's-complement wrap-around of the product
// (x may exceed 2^31 / 181 on hostile input).
inline int32_t scale181(int32_t x) {
  // 181/256 is about 1/sqrt(2); the +128 rounds the >>8.
  return static_cast<int32_t>(181u * static_cast<uint32_t>(x) + 128u) >> 8;
}

// The column pass over all eight columns at once (written lane by lane so
// the compiler can keep the eight columns in vector registers).
void wmv2_idct_cols(int16_t* b) {
  int32_t a0[8], a1[8], a2[8], a3[8], a4[8], a5[8], a6[8], a7[8], s1[8], s2[8];
  // The column pass rounds each product down by 3 bits first and the rest by 14 at the end. Each
  // int16_t conversion below truncates without saturating.
  for (int c = 0; c < 8; ++c) {
    const int32_t b0 = b[c], b1 = b[8 + c], b2 = b[16 + c], b3 = b[24 + c];
    const int32_t b4 = b[32 + c], b5 = b[40 + c], b6 = b[48 + c], b7 = b[56 + c];
    a1[c] = (W1 * b1 + W7 * b7 + 4) >> 3;
    a7[c] = (W7 * b1 - W1 * b7 + 4) >> 3;
    a5[c] = (W5 * b5 + W3 * b3 + 4) >> 3;
    a3[c] = (W3 * b5 - W5 * b3 + 4) >> 3;
    a2[c] = (W2 * b2 + W6 * b6 + 4) >> 3;
    a6[c] = (W6 * b2 - W2 * b6 + 4) >> 3;
    a0[c] = (W0 * b0 + W0 * b4) >> 3;
    a4[c] = (W0 * b0 - W0 * b4) >> 3;
  }
  for (int c = 0; c < 8; ++c) {
    s1[c] = scale181(a1[c] - a5[c] + a7[c] - a3[c]);
    s2[c] = scale181(a1[c] - a5[c] - a7[c] + a3[c]);
  }
  for (int c = 0; c < 8; ++c) {
    b[c] = int16_t((a0[c] + a2[c] + a1[c] + a5[c] + 8192) >> 14);
    b[8 + c] = int16_t((a4[c] + a6[c] + s1[c] + 8192) >> 14);
    b[16 + c] = int16_t((a4[c] - a6[c] + s2[c] + 8192) >> 14);
    b[24 + c] = int16_t((a0[c] - a2[c] + a7[c] + a3[c] + 8192) >> 14);
    b[32 + c] = int16_t((a0[c] - a2[c] - a7[c] - a3[c] + 8192) >> 14);
    b[40 + c] = int16_t((a4[c] - a6[c] - s2[c] + 8192) >> 14);
    b[48 + c] = int16_t((a4[c] + a6[c] - s1[c] + 8192) >> 14);
    b[56 + c] = int16_t((a0[c] + a2[c] - a1[c] - a5[c] + 8192) >> 14);
  }
}

// The row pass over all eight rows at once, on the transposed block (so
// row k of the input is lane k), with the row pass's own rounding.
void wmv2_idct_rows_transposed(int16_t* t) {
  int32_t a0[8], a1[8], a2[8], a3[8], a4[8], a5[8], a6[8], a7[8], s1[8], s2[8];
  // Unlike the column pass, products are kept at full precision and rounded once with +128 >> 8.
  for (int r = 0; r < 8; ++r) {
    const int32_t b0 = t[r], b1 = t[8 + r], b2 = t[16 + r], b3 = t[24 + r];
    const int32_t b4 = t[32 + r], b5 = t[40 + r], b6 = t[48 + r], b7 = t[56 + r];
    a1[r] = W1 * b1 + W7 * b7;
    a7[r] = W7 * b1 - W1 * b7;
    a5[r] = W5 * b5 + W3 * b3;
    a3[r] = W3 * b5 - W5 * b3;
    a2[r] = W2 * b2 + W6 * b6;
    a6[r] = W6 * b2 - W2 * b6;
    a0[r] = W0 * b0 + W0 * b4;
    a4[r] = W0 * b0 - W0 * b4;
  }
  for (int r = 0; r < 8; ++r) {
    s1[r] = scale181(a1[r] - a5[r] + a7[r] - a3[r]);
    s2[r] = scale181(a1[r] - a5[r] - a7[r] + a3[r]);
  }
  for (int r = 0; r < 8; ++r) {
    t[r] = int16_t((a0[r] + a2[r] + a1[r] + a5[r] + 128) >> 8);
    t[8 + r] = int16_t((a4[r] + a6[r] + s1[r] + 128) >> 8);
    t[16 + r] = int16_t((a4[r] - a6[r] + s2[r] + 128) >> 8);
    t[24 + r] = int16_t((a0[r] - a2[r] + a7[r] + a3[r] + 128) >> 8);
    t[32 + r] = int16_t((a0[r] - a2[r] - a7[r] - a3[r] + 128) >> 8);
    t[40 + r] = int16_t((a4[r] - a6[r] - s2[r] + 128) >> 8);
    t[48 + r] = int16_t((a4[r] + a6[r] - s1[r] + 128) >> 8);
    t[56 + r] = int16_t((a0[r] + a2[r] - a1[r] - a5[r] + 128) >> 8);
  }
}

// Used on both sides of the row pass, so rows become lanes and are turned back afterwards.
void transpose8x8(const int16_t* in, int16_t* out) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) out[8 * x + y] = in[8 * y + x];
}

// True when every coefficient but the DC term is zero.
bool dc_only(const int16_t* block) {
  // The block is read as 16 words. The DC term is masked out of the first word: its low 16 bits on
  // little-endian hosts, its top 16 bits otherwise.
  uint64_t w[16];
  std::memcpy(w, block, sizeof w);
  uint64_t any = w[0] & ~uint64_t(0xFFFF);  // the DC term is the low lane on little-endian hosts
  if constexpr (std::endian::native != std::endian::little) any = w[0] & ~(uint64_t(0xFFFF) << 48);
  for (int i = 1; i < 16; ++i) any |= w[i];
  return any == 0;
}

// The transform of a DC-only block: the row pass gives (W0 * dc + 128) >> 8
// in row 0, the column pass spreads it to every sample.
int dc_only_value(int16_t dc) {
  // Both passes on a lone DC: dc 64 gives a row value of (131072+128)>>8 = 512, then
  // ((2048*512)>>3 + 8192)>>14 = 8, so each sample is dc/8.
  const int32_t r = int16_t((W0 * dc + 128) >> 8);
  return int16_t((((W0 * r) >> 3) + 8192) >> 14);
}

// Rows first through the transposed buffer, then transposed back for the column pass in place; the
// block is overwritten.
void wmv2_idct(int16_t* block) {
  int16_t t[64];
  transpose8x8(block, t);
  wmv2_idct_rows_transposed(t);
  transpose8x8(t, block);
  wmv2_idct_cols(block);
}

constexpr int SW1 = 22725, SW2 = 21407, SW3 = 19266, SW4 = 16383, SW5 = 12873, SW6 = 8867, SW7 = 4520;
constexpr int C0 = 2896, C1 = 3784, C2 = 1567;
constexpr int R0 = 23170, R1 = 30274, R2 = 12540;

// The DC shortcut multiplies by 8 in 16-bit arithmetic. This matches the full path in the common
// case: dc 10 gives (163830+1024)>>11 = 80.
void idct_row8(int16_t* r) {
  if (!(r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7])) {
    int16_t dc = int16_t(uint16_t(r[0]) * 8u);
    for (int i = 0; i < 8; ++i) r[i] = dc;
    return;
  }
  int64_t base = int64_t(SW4) * r[0] + 1024;
  int64_t a0 = base + SW2 * r[2] + SW4 * r[4] + SW6 * r[6];
  int64_t a1 = base + SW6 * r[2] - SW4 * r[4] - SW2 * r[6];
  int64_t a2 = base - SW6 * r[2] - SW4 * r[4] + SW2 * r[6];
  int64_t a3 = base - SW2 * r[2] + SW4 * r[4] - SW6 * r[6];
  int64_t b0 = int64_t(SW1) * r[1] + int64_t(SW3) * r[3] + int64_t(SW5) * r[5] + int64_t(SW7) * r[7];
  int64_t b1 = int64_t(SW3) * r[1] - int64_t(SW7) * r[3] - int64_t(SW1) * r[5] - int64_t(SW5) * r[7];
  int64_t b2 = int64_t(SW5) * r[1] - int64_t(SW1) * r[3] + int64_t(SW7) * r[5] + int64_t(SW3) * r[7];
  int64_t b3 = int64_t(SW7) * r[1] - int64_t(SW5) * r[3] + int64_t(SW3) * r[5] - int64_t(SW1) * r[7];
  // w32 wraps each sum to 32 bits before the >>11, so large coefficients wrap rather than
  // overflow.
  r[0] = int16_t(w32(a0 + b0) >> 11);
  r[1] = int16_t(w32(a1 + b1) >> 11);
  r[2] = int16_t(w32(a2 + b2) >> 11);
  r[3] = int16_t(w32(a3 + b3) >> 11);
  r[4] = int16_t(w32(a3 - b3) >> 11);
  r[5] = int16_t(w32(a2 - b2) >> 11);
  r[6] = int16_t(w32(a1 - b1) >> 11);
  r[7] = int16_t(w32(a0 - b0) >> 11);
}

// A 4-point column over rows 0-3 of the coefficients, 8 apart. The +65536 rounds the >>17, and the
// result is added to four picture rows.
void idct_col4_add(uint8_t* dst, int stride, const int16_t* col) {
  int32_t a0 = col[0], a1 = col[8], a2 = col[16], a3 = col[24];
  int32_t c0 = (a0 + a2) * C0 + 65536;
  int32_t c2 = (a0 - a2) * C0 + 65536;
  int32_t c1 = a1 * C1 + a3 * C2;
  int32_t c3 = a1 * C2 - a3 * C1;
  dst[0] = clip_u8(dst[0] + ((c0 + c1) >> 17));
  dst[stride] = clip_u8(dst[stride] + ((c2 + c3) >> 17));
  dst[2 * stride] = clip_u8(dst[2 * stride] + ((c2 - c3) >> 17));
  dst[3 * stride] = clip_u8(dst[3 * stride] + ((c0 - c1) >> 17));
}

// A 4-point transform on coefficients 0-3 of one row, rounded by +1024 before >>11.
void idct_row4(int16_t* r) {
  int64_t a0 = r[0], a1 = r[1], a2 = r[2], a3 = r[3];
  int64_t c0 = (a0 + a2) * R0 + 1024;
  int64_t c2 = (a0 - a2) * R0 + 1024;
  int64_t c1 = a1 * R1 + a3 * R2;
  int64_t c3 = a1 * R2 - a3 * R1;
  r[0] = int16_t(w32(c0 + c1) >> 11);
  r[1] = int16_t(w32(c2 + c3) >> 11);
  r[2] = int16_t(w32(c2 - c3) >> 11);
  r[3] = int16_t(w32(c0 - c1) >> 11);
}

// The +32 folded into the DC term gives 16383*32, about 2^19, which rounds the final >>20.
void idct_col8_add(uint8_t* dst, int stride, const int16_t* col) {
  int32_t k[8];
  for (int i = 0; i < 8; ++i) k[i] = col[8 * i];
  int64_t base = int64_t(SW4) * (k[0] + 32);
  int64_t a0 = base + SW2 * k[2] + SW4 * k[4] + SW6 * k[6];
  int64_t a1 = base + SW6 * k[2] - SW4 * k[4] - SW2 * k[6];
  int64_t a2 = base - SW6 * k[2] - SW4 * k[4] + SW2 * k[6];
  int64_t a3 = base - SW2 * k[2] + SW4 * k[4] - SW6 * k[6];
  int64_t b0 = int64_t(SW1) * k[1] + int64_t(SW3) * k[3] + int64_t(SW5) * k[5] + int64_t(SW7) * k[7];
  int64_t b1 = int64_t(SW3) * k[1] - int64_t(SW7) * k[3] - int64_t(SW1) * k[5] - int64_t(SW5) * k[7];
  int64_t b2 = int64_t(SW5) * k[1] - int64_t(SW1) * k[3] + int64_t(SW7) * k[5] + int64_t(SW3) * k[7];
  int64_t b3 = int64_t(SW7) * k[1] - int64_t(SW5) * k[3] + int64_t(SW3) * k[5] - int64_t(SW1) * k[7];
  int32_t v[8] = {w32(a0 + b0), w32(a1 + b1), w32(a2 + b2), w32(a3 + b3),
                  w32(a3 - b3), w32(a2 - b2), w32(a1 - b1), w32(a0 - b0)};
  for (int i = 0; i < 8; ++i) dst[i * stride] = clip_u8(dst[i * stride] + (v[i] >> 20));
}

}  // namespace

// A DC-only block is filled with one clipped value, skipping both passes.
void wmv2_idct_put(uint8_t* dst, int stride, int16_t block[64]) {
  if (dc_only(block)) {
    const uint8_t v = clip_u8(dc_only_value(block[0]));
    for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, v, 8);
    return;
  }
  wmv2_idct(block);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_u8(block[8 * y + x]);
}

void wmv2_idct_add(uint8_t* dst, int stride, int16_t block[64]) {
  if (dc_only(block)) {
    const int v = dc_only_value(block[0]);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_u8(dst[y * stride + x] + v);
    return;
  }
  wmv2_idct(block);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_u8(dst[y * stride + x] + block[8 * y + x]);
}

// Row-transforms coefficient rows 0-3, then 4-point columns add the result to an area 8 samples
// wide and 4 tall.
void simple_idct84_add(uint8_t* dst, int stride, int16_t block[64]) {
  for (int i = 0; i < 4; ++i) idct_row8(block + 8 * i);
  for (int i = 0; i < 8; ++i) idct_col4_add(dst + i, stride, block + i);
}

// A 4-point transform runs on the first four coefficients of all eight rows, then 8-point columns
// add the result to an area 4 wide and 8 tall.
void simple_idct48_add(uint8_t* dst, int stride, int16_t block[64]) {
  for (int i = 0; i < 8; ++i) idct_row4(block + 8 * i);
  for (int i = 0; i < 4; ++i) idct_col8_add(dst + i, stride, block + i);
}

}  // namespace zantho::wmv

namespace zantho::wmv {
namespace {

inline uint8_t clip_px(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The 8x8 simple inverse transform (row pass with a DC shortcut, then columns).
void simple_idct(int16_t* block, int32_t out[64]) {
  // The row pass overwrites block in place, using the same DC shortcut and 32-bit wrap as
  // idct_row8. The column pass writes 32-bit results to out, so block is left holding the row
  // results.
  for (int i = 0; i < 8; ++i) {
    int16_t* r = block + 8 * i;
    if (!(r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7])) {
      int16_t dc = int16_t(uint16_t(r[0]) * 8u);
      for (int k = 0; k < 8; ++k) r[k] = dc;
      continue;
    }
    int64_t base = int64_t(16383) * r[0] + 1024;
    int64_t a0 = base + 21407 * r[2] + 16383 * r[4] + 8867 * r[6];
    int64_t a1 = base + 8867 * r[2] - 16383 * r[4] - 21407 * r[6];
    int64_t a2 = base - 8867 * r[2] - 16383 * r[4] + 21407 * r[6];
    int64_t a3 = base - 21407 * r[2] + 16383 * r[4] - 8867 * r[6];
    int64_t b0 = int64_t(22725) * r[1] + 19266 * r[3] + 12873 * r[5] + 4520 * r[7];
    int64_t b1 = int64_t(19266) * r[1] - 4520 * r[3] - 22725 * r[5] - 12873 * r[7];
    int64_t b2 = int64_t(12873) * r[1] - 22725 * r[3] + 4520 * r[5] + 19266 * r[7];
    int64_t b3 = int64_t(4520) * r[1] - 12873 * r[3] + 19266 * r[5] - 22725 * r[7];
    const int64_t v[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
    for (int k = 0; k < 8; ++k) r[k] = int16_t(int32_t(uint32_t(uint64_t(v[k]))) >> 11);
  }
  // Each column reads its coefficients 8 apart, and the +32 on the DC term rounds the >>20.
  for (int c = 0; c < 8; ++c) {
    const int16_t* k = block + c;
    int64_t base = int64_t(16383) * (k[0] + 32);
    int64_t a0 = base + 21407 * k[16] + 16383 * k[32] + 8867 * k[48];
    int64_t a1 = base + 8867 * k[16] - 16383 * k[32] - 21407 * k[48];
    int64_t a2 = base - 8867 * k[16] - 16383 * k[32] + 21407 * k[48];
    int64_t a3 = base - 21407 * k[16] + 16383 * k[32] - 8867 * k[48];
    int64_t b0 = int64_t(22725) * k[8] + 19266 * k[24] + 12873 * k[40] + 4520 * k[56];
    int64_t b1 = int64_t(19266) * k[8] - 4520 * k[24] - 22725 * k[40] - 12873 * k[56];
    int64_t b2 = int64_t(12873) * k[8] - 22725 * k[24] + 4520 * k[40] + 19266 * k[56];
    int64_t b3 = int64_t(4520) * k[8] - 12873 * k[24] + 19266 * k[40] - 22725 * k[56];
    const int64_t v[8] = {a0 + b0, a1 + b1, a2 + b2, a3 + b3, a3 - b3, a2 - b2, a1 - b1, a0 - b0};
    for (int j = 0; j < 8; ++j) out[8 * j + c] = int32_t(uint32_t(uint64_t(v[j]))) >> 20;
  }
}

}  // namespace

// Samples are clipped to 0-255; block is overwritten by the row pass.
void simple_idct_put(uint8_t* dst, int stride, int16_t block[64]) {
  int32_t out[64];
  simple_idct(block, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_px(out[8 * y + x]);
}

// Adds the transform to the picture before clipping, so the residual may be negative.
void simple_idct_add(uint8_t* dst, int stride, int16_t block[64]) {
  int32_t out[64];
  simple_idct(block, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_px(dst[y * stride + x] + out[8 * y + x]);
}

}  // namespace zantho::wmv
