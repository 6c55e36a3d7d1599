// PNG files as 8-bit RGBA rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace zantho::picture {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads a PNG file's bytes as 8-bit RGBA; bytes of another kind are "not a PNG
// file", and a damaged one carries libpng's message.
Result<RgbaImage> read_png(std::span<const uint8_t> file);
// The image as a PNG file's bytes.
Result<std::vector<uint8_t>> encode_png(const RgbaImage& image);

}  // namespace zantho::picture
