/*
 * Creates zero-filled images and converts two-byte luma-alpha pixels to RGBA8.
 */
#include "pictures/image.hpp"

namespace zantho {

Image Image::make(uint32_t width, uint32_t height, PixelFormat format) {
  Image img;
  img.width = width;
  img.height = height;
  img.format = format;
  img.pixels.assign(img.pixel_count() * img.bytes_per_pixel(), 0);
  return img;
}

Image Image::to_rgba8() const {
  // Already RGBA8 returns a whole copy.
  if (format == PixelFormat::Rgba8) return *this;
  Image out = make(width, height, PixelFormat::Rgba8);
  const uint64_t n = pixel_count();
  for (uint64_t i = 0; i < n; ++i) {
    // Each source pixel is a luma byte then an alpha byte; luma fills red, green and blue.
    uint8_t l = pixels[2 * i], a = pixels[2 * i + 1];
    out.pixels[4 * i] = l;
    out.pixels[4 * i + 1] = l;
    out.pixels[4 * i + 2] = l;
    out.pixels[4 * i + 3] = a;
  }
  return out;
}

}  // namespace zantho
