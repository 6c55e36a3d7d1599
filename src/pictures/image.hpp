// The 8-bit CPU images the picture slots hold: RGBA8 for pictures and raw
// rasters, luma-alpha for masks and glyphs. Rows are tightly packed, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace zantho {

enum class PixelFormat : uint8_t { Rgba8, LumaAlpha8 };

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::vector<uint8_t> pixels;

  // A zero-filled image.
  static Image make(uint32_t width, uint32_t height, PixelFormat format);

  uint32_t bytes_per_pixel() const { return format == PixelFormat::Rgba8 ? 4 : 2; }
  uint64_t pixel_count() const { return uint64_t{width} * height; }
  // The alpha byte of pixel (x, y); the caller keeps (x, y) inside the image.
  uint8_t alpha_at(uint32_t x, uint32_t y) const {
    uint64_t i = (uint64_t{y} * width + x) * bytes_per_pixel();
    return pixels[i + bytes_per_pixel() - 1];
  }
  // A copy in RGBA8 (luma-alpha (l, a) becomes (l, l, l, a)).
  Image to_rgba8() const;
};

}  // namespace zantho
