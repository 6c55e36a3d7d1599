#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2 {

Frame Frame::create(uint32_t width, uint32_t height, uint8_t chroma_index) {
  Frame f;
  f.width = width;
  f.height = height;
  f.chroma_index = chroma_index;
  f.display_width = width;
  f.display_height = height;
  f.y_stride = width;
  f.cb_stride = f.cr_stride = f.chroma_width();
  f.y.assign(size_t(width) * height, 0);
  size_t chroma = size_t(f.chroma_width()) * f.chroma_height();
  f.cb.assign(chroma, 128);
  f.cr.assign(chroma, 128);
  return f;
}

}  // namespace zantho::mpeg2
