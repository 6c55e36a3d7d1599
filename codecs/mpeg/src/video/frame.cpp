#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2 {

Frame Frame::create(uint32_t width, uint32_t height, uint8_t chroma_index) {
  Frame f;
  f.reset(width, height, chroma_index);
  return f;
}

void Frame::reset(uint32_t w, uint32_t h, uint8_t chroma) {
  pts.reset();
  width = w;
  height = h;
  chroma_index = chroma;
  display_width = w;
  display_height = h;
  y_stride = w;
  cb_stride = cr_stride = chroma_width();
  y.assign(size_t(w) * h, 0);
  size_t chroma_size = size_t(chroma_width()) * chroma_height();
  cb.assign(chroma_size, 128);
  cr.assign(chroma_size, 128);
}

}  // namespace zantho::mpeg2
