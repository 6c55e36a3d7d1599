// PNG files as 8-bit RGBA rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::picture {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads any PNG as 8-bit RGBA; a failure carries libpng's message.
Result<RgbaImage> read_png(const std::string& path);
Status write_png(const std::string& path, const RgbaImage& image);

}  // namespace zantho::picture
