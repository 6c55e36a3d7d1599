/*
 * Sets up picture buffers. reshape sets the dimensions, display size, default colour matrix and
 * packed strides, clears the timestamp, and resizes the three planes through resize_prefaulted.
 * reset also fills luma with 0 and both chroma planes with 128. create returns a newly reset
 * frame.
 */
#include "mpeg/video/frame.hpp"

#include <algorithm>

#include "common/fresh_pages.hpp"

namespace zantho::mpeg2 {

Frame Frame::create(uint32_t width, uint32_t height, uint8_t chroma_index) {
  Frame f;
  f.reset(width, height, chroma_index);
  return f;
}

// Luma 0 with neutral chroma 128 gives black. Every sample is overwritten, so nothing is left over
// from earlier contents.
void Frame::reset(uint32_t w, uint32_t h, uint8_t chroma) {
  reshape(w, h, chroma);
  std::fill(y.begin(), y.end(), uint8_t(0));
  std::fill(cb.begin(), cb.end(), uint8_t(128));
  std::fill(cr.begin(), cr.end(), uint8_t(128));
}

void Frame::reshape(uint32_t w, uint32_t h, uint8_t chroma) {
  pts.reset();
  width = w;
  height = h;
  chroma_index = chroma;
  display_width = w;
  display_height = h;
  matrix = codec::ColourMatrix::Bt601;
  y_stride = w;
  // Each stride equals its plane's width, so rows are packed with no padding. The chroma width
  // comes from chroma_width() for the chroma_index just stored.
  cb_stride = cr_stride = chroma_width();
  codec::resize_prefaulted(y, size_t(w) * h);
  size_t chroma_size = size_t(chroma_width()) * chroma_height();
  codec::resize_prefaulted(cb, chroma_size);
  codec::resize_prefaulted(cr, chroma_size);
}

}  // namespace zantho::mpeg2
