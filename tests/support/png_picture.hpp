// PNG files the player dumped, read back as RGBA for frame checks.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zantho::test {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Pixels as width * height groups of four RGBA bytes, rows packed with no padding; at() starts a
// pixel at byte (y * width + x) * 4, so (2, 1) in a 64-wide picture starts at byte 264.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  Rgba at(uint32_t x, uint32_t y) const {
    const uint8_t* p = rgba.data() + (size_t{y} * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // The format is set only after the header is read, so libpng converts whatever the file holds to
  // 8-bit RGBA. A row stride of 0 below packs rows at width * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = image.width;
  p.height = image.height;
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  return p;
}

}  // namespace zantho::test
