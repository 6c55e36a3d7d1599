// Helpers shared by the MPEG tests: fixture files and per-frame checksums.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "md5.hpp"
#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2::test {

inline std::string fixture(const std::string& name) {
  return std::string(ZANTHO_SOURCE_DIR) + "/tests/mpeg/fixtures/" + name;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// MD5 of the displayed area of a frame in its own chroma format (as ffmpeg's
// framemd5 prints it: yuv420p, yuv422p or yuv444p).
inline std::string frame_md5(const Frame& f) {
  zantho::tool::Md5 md5;
  uint32_t w = f.display_width, h = f.display_height;
  for (uint32_t y = 0; y < h; ++y) md5.update({f.y.data() + size_t(y) * f.y_stride, w});
  uint32_t cw = (w + (1u << f.chroma_h_shift()) - 1) >> f.chroma_h_shift();
  uint32_t ch = (h + (1u << f.chroma_v_shift()) - 1) >> f.chroma_v_shift();
  for (const auto* plane : {&f.cb, &f.cr}) {
    uint32_t stride = plane == &f.cb ? f.cb_stride : f.cr_stride;
    for (uint32_t y = 0; y < ch; ++y) md5.update({plane->data() + size_t(y) * stride, cw});
  }
  auto d = md5.finish();
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

}  // namespace zantho::mpeg2::test
