#include "movie/nv12_convert.hpp"

#include "movie/yuv_to_rgba.hpp"

namespace zantho {

std::vector<uint8_t> nv12_to_rgba_strided(uint32_t w, uint32_t h, size_t luma_stride, size_t chroma_stride,
                                          const uint8_t* luma, size_t luma_len, const uint8_t* chroma,
                                          size_t chroma_len) {
  std::vector<uint8_t> out;
  if (w == 0 || h == 0) return out;
  YuvPicture in;
  in.width = w;
  in.height = h;
  in.y = luma;
  in.y_stride = luma_stride;
  in.y_len = luma_len;
  in.u = chroma;
  in.c_stride = chroma_stride;
  in.c_len = chroma_len;
  in.layout = ChromaLayout::Interleaved;
  yuv420_to_rgba(in, w, h, out);
  return out;
}

std::vector<uint8_t> yuv420p_to_rgba_strided(uint32_t w, uint32_t h, const uint8_t* yp, size_t y_stride, size_t y_len,
                                             const uint8_t* up, const uint8_t* vp, size_t c_stride, size_t c_len) {
  std::vector<uint8_t> out;
  if (w == 0 || h == 0) return out;
  YuvPicture in;
  in.width = w;
  in.height = h;
  in.y = yp;
  in.y_stride = y_stride;
  in.y_len = y_len;
  in.u = up;
  in.v = vp;
  in.c_stride = c_stride;
  in.c_len = c_len;
  yuv420_to_rgba(in, w, h, out);
  return out;
}

}  // namespace zantho
