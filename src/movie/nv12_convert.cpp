/*
 * Wraps NV12 or planar 4:2:0 planes, with their strides and byte lengths, in a YuvPicture and
 * converts it with yuv420_to_rgba at the picture's own size, so a result holds width x height x 4
 * bytes.
 */
#include "movie/nv12_convert.hpp"

#include "movie/yuv_to_rgba.hpp"

namespace zantho {
namespace {

std::vector<uint8_t> at_own_size(const YuvPicture& in) {
  std::vector<uint8_t> out;
  // A zero width or height gives an empty vector; yuv420_to_rgba itself would raise the size to 1
  // and return one all-zero pixel.
  if (in.width > 0 && in.height > 0) yuv420_to_rgba(in, in.width, in.height, out);
  return out;
}

}  // namespace

std::vector<uint8_t> nv12_to_rgba_strided(uint32_t w, uint32_t h, size_t luma_stride, size_t chroma_stride,
                                          const uint8_t* luma, size_t luma_len, const uint8_t* chroma,
                                          size_t chroma_len) {
  // Only .u is set: for the interleaved layout the converter reads each V one byte after its U,
  // and it does not require a V plane.
  return at_own_size({.width = w, .height = h, .y = luma, .y_stride = luma_stride, .y_len = luma_len, .u = chroma,
                      .c_stride = chroma_stride, .c_len = chroma_len, .layout = ChromaLayout::Interleaved});
}

std::vector<uint8_t> yuv420p_to_rgba_strided(uint32_t w, uint32_t h, const uint8_t* yp, size_t y_stride, size_t y_len,
                                             const uint8_t* up, const uint8_t* vp, size_t c_stride, size_t c_len) {
  return at_own_size({.width = w, .height = h, .y = yp, .y_stride = y_stride, .y_len = y_len, .u = up, .v = vp,
                      .c_stride = c_stride, .c_len = c_len});
}

}  // namespace zantho
