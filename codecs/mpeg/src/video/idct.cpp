#include "video/idct.hpp"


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

void simple_idct_put(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<false>(dest, stride, block); }
void simple_idct_add(uint8_t* dest, ptrdiff_t stride, int16_t* block) { idct<true>(dest, stride, block); }

}  // namespace zantho::mpeg2
