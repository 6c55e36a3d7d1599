// A decoded picture: planar 4:2:0, Y of width x height, U and V of
// ceil(width/2) x ceil(height/2) (the layout ffmpeg gives odd sizes).
#pragma once

#include <cstdint>
#include <vector>

#include "common/colour_matrix.hpp"

namespace zantho::wmv {

struct YuvFrame {
  std::vector<uint8_t> y, u, v;
  uint32_t width = 0;
  uint32_t height = 0;
  // What the stream states (VC-1 Advanced only; the others state nothing).
  codec::ColourMatrix matrix = codec::ColourMatrix::Bt601;

  static YuvFrame make(uint32_t width, uint32_t height) {
    YuvFrame f;
    f.width = width;
    f.height = height;
    f.y.assign(size_t(width) * height, 16);
    f.u.assign(size_t(f.chroma_width()) * f.chroma_height(), 128);
    f.v.assign(f.u.size(), 128);
    return f;
  }
  uint32_t chroma_width() const { return (width + 1) / 2; }
  uint32_t chroma_height() const { return (height + 1) / 2; }
};

// One plane of a work picture, sized to whole macroblocks.
struct Plane {
  std::vector<uint8_t> data;
  int width = 0;   // allocated (macroblock-aligned) size
  int height = 0;
  uint8_t* row(int y) { return data.data() + size_t(y) * size_t(width); }
  const uint8_t* row(int y) const { return data.data() + size_t(y) * size_t(width); }
  // Sample with coordinates clamped into the plane.
  uint8_t at(int x, int y) const {
    x = x < 0 ? 0 : (x >= width ? width - 1 : x);
    y = y < 0 ? 0 : (y >= height ? height - 1 : y);
    return data[size_t(y) * size_t(width) + size_t(x)];
  }
};

struct WorkPicture {
  Plane y, u, v;
  void allocate(int mb_w, int mb_h) {
    y = Plane{std::vector<uint8_t>(size_t(mb_w) * 16 * size_t(mb_h) * 16, 16), mb_w * 16, mb_h * 16};
    u = Plane{std::vector<uint8_t>(size_t(mb_w) * 8 * size_t(mb_h) * 8, 128), mb_w * 8, mb_h * 8};
    v = u;
  }
};

}  // namespace zantho::wmv
