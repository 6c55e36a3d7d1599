// The WMV2 8x8 inverse transform and the two half-block transforms.
#include <algorithm>
#include <cstdint>

#include "wmv_player/wmv2_dsp.hpp"

namespace zantho::wmv {
namespace {

// Arithmetic on hostile coefficients may leave 32 bits; wrap it the way
// two's-complement hardware does instead of relying on undefined overflow.
inline int32_t w32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Applies 8x8 inverse transforms to 16-bit coefficient blocks and either writes the result to an
// 8-bit pixel area with a given stride or adds it to what is already there. Each transform first
// runs a one-dimensional pass in place over rows, then a pass down columns. The column pass reads
// what the row pass left behind, so every entry point overwrites the caller's block. The 84 and 48
// variants cover only part of the block: an 8-wide by 4-tall area and a 4-wide by 8-tall area of
// pixels. Wide intermediate sums are wrapped to 32 bits before shifting, and results are clamped
// to 0..255 only at the pixel stage.
inline uint8_t clip_u8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// W0 weights the b[0] and b[4] terms; the other weights are paired in the even and odd butterflies
// of both WMV2 passes.
constexpr int W0 = 2048, W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// (181 * x + 128) >> 8 with two's-complement wrap-around of the product
// (x may exceed 2^31 / 181 on hostile input).
inline int32_t scale181(int32_t x) {
  // The product is formed in unsigned arithmetic and then cast back, so the shift is arithmetic.
  // For example, x = 256 gives (46336 + 128) >> 8 = 181, and x = -256 gives -46208 >> 8 = -181.
  return static_cast<int32_t>(181u * static_cast<uint32_t>(x) + 128u) >> 8;
}

// Transforms 8 contiguous coefficients in place and scales the result down by 2^8 with rounding.
void wmv2_idct_row(int16_t* b) {
  // The OR of the seven AC entries is zero only when every one is zero. For example, b[0] = 16
  // then puts (32768 + 128) >> 8 = 128 in all eight slots.
  if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
    // Only the DC term: every output is (W0 * b0 + 128) >> 8.
    const int16_t v = int16_t((W0 * b[0] + 128) >> 8);
    for (int i = 0; i < 8; ++i) b[i] = v;
    return;
  }
  // Products of 16-bit inputs and the weights, and sums of four of them,
  // stay within 32 bits; only the 181 scaling can wrap.
  int32_t a1 = W1 * b[1] + W7 * b[7];
  int32_t a7 = W7 * b[1] - W1 * b[7];
  int32_t a5 = W5 * b[5] + W3 * b[3];
  int32_t a3 = W3 * b[5] - W5 * b[3];
  int32_t a2 = W2 * b[2] + W6 * b[6];
  int32_t a6 = W6 * b[2] - W2 * b[6];
  // This is the even part built only from b[0] and b[4]; b[2] and b[6] feed a2 and a6.
  int32_t a0 = W0 * b[0] + W0 * b[4];
  int32_t a4 = W0 * b[0] - W0 * b[4];
  // |s1|, |s2| < 2^23, so the sums below stay within 32 bits.
  int32_t s1 = scale181(a1 - a5 + a7 - a3);
  int32_t s2 = scale181(a1 - a5 - a7 + a3);
  // Outputs k and 7-k share the same even sum and differ only in the sign of the odd terms; the
  // +128 rounds the >> 8.
  b[0] = int16_t((a0 + a2 + a1 + a5 + 128) >> 8);
  b[1] = int16_t((a4 + a6 + s1 + 128) >> 8);
  b[2] = int16_t((a4 - a6 + s2 + 128) >> 8);
  b[3] = int16_t((a0 - a2 + a7 + a3 + 128) >> 8);
  b[4] = int16_t((a0 - a2 - a7 - a3 + 128) >> 8);
  b[5] = int16_t((a4 - a6 - s2 + 128) >> 8);
  b[6] = int16_t((a4 + a6 - s1 + 128) >> 8);
  b[7] = int16_t((a0 + a2 - a1 - a5 + 128) >> 8);
}

// Transforms one column in place, reading entries 8 apart. Each product is pre-shifted by 3 and
// each output by 14, for 17 bits of downscaling in all. For example, a lone b[0] = 128 gives
// ((262144 >> 3) + 8192) >> 14 = 2.
void wmv2_idct_col(int16_t* b) {
  if (!(b[8] | b[16] | b[24] | b[32] | b[40] | b[48] | b[56])) {
    // Only the first entry: every output is (((W0 * b0) >> 3) + 8192) >> 14.
    const int16_t v = int16_t((((W0 * b[0]) >> 3) + 8192) >> 14);
    for (int i = 0; i < 8; ++i) b[8 * i] = v;
    return;
  }
  // The +4 rounds the >> 3 on the odd and b[2]/b[6] products; a0 and a4 below are truncated
  // without it.
  int32_t a1 = (W1 * b[8 * 1] + W7 * b[8 * 7] + 4) >> 3;
  int32_t a7 = (W7 * b[8 * 1] - W1 * b[8 * 7] + 4) >> 3;
  int32_t a5 = (W5 * b[8 * 5] + W3 * b[8 * 3] + 4) >> 3;
  int32_t a3 = (W3 * b[8 * 5] - W5 * b[8 * 3] + 4) >> 3;
  int32_t a2 = (W2 * b[8 * 2] + W6 * b[8 * 6] + 4) >> 3;
  int32_t a6 = (W6 * b[8 * 2] - W2 * b[8 * 6] + 4) >> 3;
  int32_t a0 = (W0 * b[8 * 0] + W0 * b[8 * 4]) >> 3;
  int32_t a4 = (W0 * b[8 * 0] - W0 * b[8 * 4]) >> 3;
  int32_t s1 = scale181(a1 - a5 + a7 - a3);
  int32_t s2 = scale181(a1 - a5 - a7 + a3);
  // The +8192 is half of 2^14, so each output rounds to nearest.
  b[8 * 0] = int16_t((a0 + a2 + a1 + a5 + 8192) >> 14);
  b[8 * 1] = int16_t((a4 + a6 + s1 + 8192) >> 14);
  b[8 * 2] = int16_t((a4 - a6 + s2 + 8192) >> 14);
  b[8 * 3] = int16_t((a0 - a2 + a7 + a3 + 8192) >> 14);
  b[8 * 4] = int16_t((a0 - a2 - a7 - a3 + 8192) >> 14);
  b[8 * 5] = int16_t((a4 - a6 - s2 + 8192) >> 14);
  b[8 * 6] = int16_t((a4 + a6 - s1 + 8192) >> 14);
  b[8 * 7] = int16_t((a0 + a2 - a1 - a5 + 8192) >> 14);
}

// The row passes must all finish before any column pass starts, because each column reads one
// entry from every transformed row.
void wmv2_idct(int16_t* block) {
  for (int i = 0; i < 64; i += 8) wmv2_idct_row(block + i);
  for (int i = 0; i < 8; ++i) wmv2_idct_col(block + i);
}

// These weights drive the 8-point passes of the simple transforms; SW4 multiplies the DC term and
// r[4].
constexpr int SW1 = 22725, SW2 = 21407, SW3 = 19266, SW4 = 16383, SW5 = 12873, SW6 = 8867, SW7 = 4520;
// C0..C2 weight the 4-point column pass of the 84 variant, and R0..R2 weight the 4-point row pass
// of the 48 variant.
constexpr int C0 = 2896, C1 = 3784, C2 = 1567;
constexpr int R0 = 23170, R1 = 30274, R2 = 12540;

void idct_row8(int16_t* r) {
  if (!(r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7])) {
    // The multiply is done in unsigned arithmetic and wrapped back to 16 bits. For example, r[0] =
    // -3 becomes 65533 * 8, which truncates to -24. The full path agrees on small values: r[0] = 1
    // gives (16383 + 1024) >> 11 = 8.
    int16_t dc = int16_t(uint16_t(r[0]) * 8u);
    for (int i = 0; i < 8; ++i) r[i] = dc;
    return;
  }
  // Both a and b terms include base, so the +1024 rounds all eight >> 11 outputs.
  int64_t base = int64_t(SW4) * r[0] + 1024;
  int64_t a0 = base + SW2 * r[2] + SW4 * r[4] + SW6 * r[6];
  int64_t a1 = base + SW6 * r[2] - SW4 * r[4] - SW2 * r[6];
  int64_t a2 = base - SW6 * r[2] - SW4 * r[4] + SW2 * r[6];
  int64_t a3 = base - SW2 * r[2] + SW4 * r[4] - SW6 * r[6];
  int64_t b0 = int64_t(SW1) * r[1] + int64_t(SW3) * r[3] + int64_t(SW5) * r[5] + int64_t(SW7) * r[7];
  int64_t b1 = int64_t(SW3) * r[1] - int64_t(SW7) * r[3] - int64_t(SW1) * r[5] - int64_t(SW5) * r[7];
  int64_t b2 = int64_t(SW5) * r[1] - int64_t(SW1) * r[3] + int64_t(SW7) * r[5] + int64_t(SW3) * r[7];
  int64_t b3 = int64_t(SW7) * r[1] - int64_t(SW5) * r[3] + int64_t(SW3) * r[5] - int64_t(SW1) * r[7];
  // w32 wraps the 64-bit sum to 32 bits before the arithmetic shift and the truncation to int16.
  r[0] = int16_t(w32(a0 + b0) >> 11);
  r[1] = int16_t(w32(a1 + b1) >> 11);
  r[2] = int16_t(w32(a2 + b2) >> 11);
  r[3] = int16_t(w32(a3 + b3) >> 11);
  r[4] = int16_t(w32(a3 - b3) >> 11);
  r[5] = int16_t(w32(a2 - b2) >> 11);
  r[6] = int16_t(w32(a1 - b1) >> 11);
  r[7] = int16_t(w32(a0 - b0) >> 11);
}

// Reads column entries from rows 0..3 (stride 8) and adds four pixels down one destination column.
// For example, a lone col[0] = 64 gives (185344 + 65536) >> 17 = 1 in all four pixels.
void idct_col4_add(uint8_t* dst, int stride, const int16_t* col) {
  int32_t a0 = col[0], a1 = col[8], a2 = col[16], a3 = col[24];
  int32_t c0 = (a0 + a2) * C0 + 65536;
  int32_t c2 = (a0 - a2) * C0 + 65536;
  int32_t c1 = a1 * C1 + a3 * C2;
  int32_t c3 = a1 * C2 - a3 * C1;
  // The sum of the pixel and the residual is clamped, so a residual that is out of range saturates
  // the pixel instead of wrapping.
  dst[0] = clip_u8(dst[0] + ((c0 + c1) >> 17));
  dst[stride] = clip_u8(dst[stride] + ((c2 + c3) >> 17));
  dst[2 * stride] = clip_u8(dst[2 * stride] + ((c2 - c3) >> 17));
  dst[3 * stride] = clip_u8(dst[3 * stride] + ((c0 - c1) >> 17));
}

// Uses only the first four entries of a row; the 1024 rounds the >> 11.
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

void idct_col8_add(uint8_t* dst, int stride, const int16_t* col) {
  int32_t k[8];
  for (int i = 0; i < 8; ++i) k[i] = col[8 * i];
  // 32 * SW4 is just under 2^19, about half of the final 2^20 divisor, so the +32 on k[0] acts as
  // rounding for all eight outputs.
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
  // Each value is scaled down by 2^20, added to the existing pixel and clamped.
  for (int i = 0; i < 8; ++i) dst[i * stride] = clip_u8(dst[i * stride] + (v[i] >> 20));
}

}  // namespace

// Replaces the pixels with the clamped transform output and ignores what dst held before.
void wmv2_idct_put(uint8_t* dst, int stride, int16_t block[64]) {
  wmv2_idct(block);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_u8(block[8 * y + x]);
}

// Adds the transform output to the existing pixels with saturation.
void wmv2_idct_add(uint8_t* dst, int stride, int16_t block[64]) {
  wmv2_idct(block);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_u8(dst[y * stride + x] + block[8 * y + x]);
}

void simple_idct84_add(uint8_t* dst, int stride, int16_t block[64]) {
  // Only rows 0..3 are transformed. idct_col4_add reads nothing below row 3, so rows 4..7 of the
  // block stay untouched and unused.
  for (int i = 0; i < 4; ++i) idct_row8(block + 8 * i);
  for (int i = 0; i < 8; ++i) idct_col4_add(dst + i, stride, block + i);
}

void simple_idct48_add(uint8_t* dst, int stride, int16_t block[64]) {
  // All eight rows are transformed, but only in their first four entries. The column pass then
  // covers columns 0..3, each 8 pixels tall.
  for (int i = 0; i < 8; ++i) idct_row4(block + 8 * i);
  for (int i = 0; i < 4; ++i) idct_col8_add(dst + i, stride, block + i);
}

}  // namespace zantho::wmv

namespace zantho::wmv {
namespace {

inline uint8_t clip_px(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The 8x8 simple inverse transform (row pass with a DC shortcut, then columns).
void simple_idct(int16_t* block, int32_t out[64]) {
  // This row pass matches idct_row8, including the unsigned ×8 DC shortcut, with the weights
  // written inline.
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
    // The sum is wrapped to 32 bits, shifted by 11 and truncated to int16 in place.
    for (int k = 0; k < 8; ++k) r[k] = int16_t(int32_t(uint32_t(uint64_t(v[k]))) >> 11);
  }
  // Columns are read from the block but written to out, so the block keeps the row-pass results
  // after the call. Column results stay 32-bit with no int16 truncation.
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
    // The >> 20 result goes to out at row j, column c; clamping happens later in the put or add
    // step.
    for (int j = 0; j < 8; ++j) out[8 * j + c] = int32_t(uint32_t(uint64_t(v[j]))) >> 20;
  }
}

}  // namespace

// Pixels are overwritten with the clamped 32-bit output from simple_idct.
void simple_idct_put(uint8_t* dst, int stride, int16_t block[64]) {
  int32_t out[64];
  simple_idct(block, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_px(out[8 * y + x]);
}

// The 32-bit output is added to each existing pixel before clamping.
void simple_idct_add(uint8_t* dst, int stride, int16_t block[64]) {
  int32_t out[64];
  simple_idct(block, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = clip_px(dst[y * stride + x] + out[8 * y + x]);
}

}  // namespace zantho::wmv
