// The matrix that turns a picture's YCbCr into RGB, as its stream states it in
// the matrix_coefficients code that MPEG-2, H.264 and VC-1 share, and its
// limited-range weights in fixed point.
#pragma once

#include <cstdint>

namespace zantho::codec {

enum class ColourMatrix : uint8_t {
  Bt601,  // also what a stream that states nothing is shown with
  Bt709,
};

// 1 is BT.709. 7 (SMPTE 240M, Kr 0.212, Kb 0.087) comes within 5 levels of
// BT.709 and is some 25 from BT.601, so it goes with BT.709. 5 and 6 are
// BT.601, and 4 (FCC) is within 2 levels of it; everything else (unspecified,
// reserved, BT.2020, RGB) stays with BT.601, as such streams were shown before.
constexpr ColourMatrix colour_matrix_from_code(unsigned code) {
  return code == 1 || code == 7 ? ColourMatrix::Bt709 : ColourMatrix::Bt601;
}

// Limited-range YCbCr to RGB, times 256: with c = 298 Y - 4640, U = Cb - 128
// and V = Cr - 128, R = (c + rv V) >> 8, G = (c - gu U - gv V) >> 8 and
// B = (c + bu U) >> 8, each clamped to 0..255.
// Luma: 255/219 x 256 = 298.08; -16 x 298 + 128 (to round) = -4640. Chroma
// scale s = 255/224 x 256 = 291.43, and with Kg = 1 - Kr - Kb: rv = 2(1 - Kr) s,
// bu = 2(1 - Kb) s, gu = 2(1 - Kb) Kb / Kg s, gv = 2(1 - Kr) Kr / Kg s, rounded.
// BT.601 (Kr 0.299, Kb 0.114): 408.58, 516.41, 100.29, 208.12.
// BT.709 (Kr 0.2126, Kb 0.0722): 458.94, 540.77, 54.59, 136.42.
struct LimitedRangeWeights {
  int rv, gu, gv, bu;
};

constexpr LimitedRangeWeights limited_range_weights(ColourMatrix m) {
  return m == ColourMatrix::Bt709 ? LimitedRangeWeights{459, 55, 136, 541} : LimitedRangeWeights{409, 100, 208, 516};
}

}  // namespace zantho::codec
