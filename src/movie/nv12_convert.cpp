#include "movie/nv12_convert.hpp"

#include <algorithm>

namespace zantho {
namespace {

inline uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

inline void put(uint8_t* px, int y, int u, int v) {
  const int c = 298 * y - 4640;
  u -= 128;
  v -= 128;
  px[0] = clamp8((c + 409 * v) >> 8);
  px[1] = clamp8((c - 100 * u - 208 * v) >> 8);
  px[2] = clamp8((c + 516 * u) >> 8);
  px[3] = 255;
}

}  // namespace

std::vector<uint8_t> nv12_to_rgba_strided(uint32_t w, uint32_t h, size_t luma_stride, size_t chroma_stride,
                                          const uint8_t* luma, size_t luma_len, const uint8_t* chroma,
                                          size_t chroma_len) {
  std::vector<uint8_t> out(size_t(w) * h * 4, 0);
  const size_t chroma_row = 2 * ((size_t(w) + 1) / 2);
  for (uint32_t y = 0; y < h; ++y) {
    const size_t ly = size_t(y) * luma_stride, cy = size_t(y / 2) * chroma_stride;
    if (!luma || !chroma || ly + w > luma_len || cy + chroma_row > chroma_len) continue;
    uint8_t* dst = out.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x) {
      const size_t c = cy + 2 * (x / 2);
      put(dst + size_t(x) * 4, luma[ly + x], chroma[c], chroma[c + 1]);
    }
  }
  return out;
}

std::vector<uint8_t> yuv420p_to_rgba_strided(uint32_t w, uint32_t h, const uint8_t* yp, size_t y_stride, size_t y_len,
                                             const uint8_t* up, const uint8_t* vp, size_t c_stride, size_t c_len) {
  std::vector<uint8_t> out(size_t(w) * h * 4, 0);
  const size_t cw = (size_t(w) + 1) / 2;
  for (uint32_t y = 0; y < h; ++y) {
    const size_t ly = size_t(y) * y_stride, cy = size_t(y / 2) * c_stride;
    if (!yp || !up || !vp || ly + w > y_len || cy + cw > c_len) continue;
    uint8_t* dst = out.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x) put(dst + size_t(x) * 4, yp[ly + x], up[cy + x / 2], vp[cy + x / 2]);
  }
  return out;
}

}  // namespace zantho
