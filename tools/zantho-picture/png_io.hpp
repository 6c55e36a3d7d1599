// PNG files as 8-bit RGBA rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantho::picture {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads any PNG as 8-bit RGBA; on failure returns false and fills `error`.
bool read_png(const std::string& path, RgbaImage& out, std::string& error);
bool write_png(const std::string& path, const RgbaImage& image, std::string& error);

}  // namespace zantho::picture
