/*
 * Nearest-neighbour scaling of packed RGBA pictures, and conversion of float audio samples to
 * 16-bit PCM.
 */
#include "movie/picture_convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zantho {

void rgba_scale_nearest(std::span<const uint8_t> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                        std::vector<uint8_t>& out) {
  sw = std::max(sw, 1u);
  sh = std::max(sh, 1u);
  dw = std::max(dw, 1u);
  dh = std::max(dh, 1u);
  out.assign(size_t(dw) * dh * 4, 0);
  std::vector<uint32_t> columns(dw);
  // Each destination column's source column is computed once, as x * sw / dw in 64 bits; with sw
  // 640 and dw 1280, x 0 and 1 read column 0, and x 2 and 3 read column 1.
  for (uint32_t x = 0; x < dw; ++x) columns[x] = std::min(uint32_t(uint64_t(x) * sw / dw), sw - 1);
  for (uint32_t y = 0; y < dh; ++y) {
    uint32_t sy = std::min(uint32_t(uint64_t(y) * sh / dh), sh - 1);
    size_t row = size_t(sy) * sw * 4;
    uint8_t* dst = out.data() + size_t(y) * dw * 4;
    for (uint32_t x = 0; x < dw; ++x) {
      size_t at = row + size_t(columns[x]) * 4;
      if (at + 4 <= src.size()) std::memcpy(dst + size_t(x) * 4, src.data() + at, 4);
    }
  }
}

int16_t sample_to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  // NaN is tested first because std::clamp would return it unchanged; after the clamp the product
  // lies in -32767..32767, so the cast cannot overflow.
  return int16_t(std::lround(double(std::clamp(x, -1.0f, 1.0f)) * 32767.0));
}

}  // namespace zantho
