/*
 * Converts a decoded picture to 8-bit RGBA using limited-range weights, either those of the
 * picture's own matrix or BT.601 forced. Each chroma sample is shared by the pixels its
 * subsampling covers, and alpha is always 255.
 */
#include "mpeg/convert.hpp"

#include <algorithm>

namespace zantho::mpeg2 {
namespace {

bool convert(const Frame& f, codec::ColourMatrix matrix, std::span<uint8_t> out) {
  // Only the display area is written, clipped to the coded planes, as tightly packed rows. If out
  // is too small, nothing is written and false is returned.
  const uint32_t w = std::min(f.display_width, f.width);
  const uint32_t h = std::min(f.display_height, f.height);
  if (out.size() < size_t(w) * h * 4) return false;
  const codec::LimitedRangeWeights k = codec::limited_range_weights(matrix);
  // Shifts map a pixel to its chroma sample: for 4:2:0 both are 1, so pixel (5, 3) reads chroma
  // (2, 1).
  const int hs = f.chroma_h_shift(), vs = f.chroma_v_shift();
  uint8_t* o = out.data();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* yr = f.y.data() + size_t(y) * f.y_stride;
    const uint8_t* cbr = f.cb.data() + size_t(y >> vs) * f.cb_stride;
    const uint8_t* crr = f.cr.data() + size_t(y >> vs) * f.cr_stride;
    for (uint32_t x = 0; x < w; ++x) {
      int Y = std::max<int>(yr[x], 16);
      int U = cbr[x >> hs] - 128;
      int V = crr[x >> hs] - 128;
      // 298 scales 219 luma steps to 255 in 8.8 fixed point, and 4640 is 298*16 minus 128 for
      // rounding. For Y=16 with no chroma the result is 128>>8=0; for Y=235 it is 65390>>8=255.
      // The max with 16 keeps luma below black at 0 before chroma is added.
      int C = 298 * Y - 4640;
      *o++ = uint8_t(std::clamp((C + k.rv * V) >> 8, 0, 255));
      *o++ = uint8_t(std::clamp((C - k.gv * V - k.gu * U) >> 8, 0, 255));
      *o++ = uint8_t(std::clamp((C + k.bu * U) >> 8, 0, 255));
      *o++ = 255;
    }
  }
  return true;
}

}  // namespace

bool frame_to_rgba_limited(const Frame& f, std::span<uint8_t> out) { return convert(f, f.matrix, out); }

bool frame_to_rgba_bt601_limited(const Frame& f, std::span<uint8_t> out) {
  return convert(f, codec::ColourMatrix::Bt601, out);
}

}  // namespace zantho::mpeg2
