// The half-sample average without rounding, (a + b) >> 1, in the form the
// reference decoder's x86 build computes it: a rounding-up average in which
// one operand is first lowered by one, saturating at 0, i.e.
// (max(a - 1, 0) + b + 1) >> 1. That equals (a + b) >> 1 except where the
// lowered operand is 0 and the other is odd (0|27 gives 14, not 13). The
// reference decodes that WMV2 and VC-1 files are checked against come from
// that build, and one wrong sample spreads through every picture predicted
// from it, so the no-rounding pictures of both decoders copy it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantho::wmv {

inline uint8_t lowered_average(int lowered, int other) {
  return uint8_t(((lowered > 0 ? lowered - 1 : 0) + other + 1) >> 1);
}

// Horizontal half sample of a w x h block: the left sample is lowered.
// src is read up to one column past the block.
inline void lowered_average_h(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int w, int h) {
  for (int j = 0; j < h; ++j, dst += ds, src += ss)
    for (int i = 0; i < w; ++i) dst[i] = lowered_average(src[i], src[i + 1]);
}

// Vertical half sample of a w x h block: of each pair of rows, the one at an
// odd row of the block's source is lowered. src is read up to one row below
// the block.
inline void lowered_average_v(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, ptrdiff_t ss, int w, int h) {
  for (int j = 0; j < h; ++j, dst += ds, src += ss) {
    const uint8_t* next = src + ss;
    if (j & 1)
      for (int i = 0; i < w; ++i) dst[i] = lowered_average(src[i], next[i]);
    else
      for (int i = 0; i < w; ++i) dst[i] = lowered_average(next[i], src[i]);
  }
}

}  // namespace zantho::wmv
