// Reader of the "hzc1" picture container: an "NVSG" header followed by one
// zlib stream of raw pixels, cut into equally sized entries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/image.hpp"
#include "base/result.hpp"

namespace zantho {

enum class TextureType : uint8_t {
  Single24Bit = 0,
  Single32Bit = 1,
  Multi32Bit = 2,
  Single8Bit = 3,
  Single1Bit = 4,
};

std::string_view texture_type_name(TextureType type);
uint32_t texture_bytes_per_pixel(TextureType type);

// Offsets of the fixed header fields.
inline constexpr size_t kHzc1HeaderSize = 12;
inline constexpr size_t kNvsgMinFileSize = 44;

// One colour channel under a tone percentage (see apply_color_tone).
uint8_t tone_channel(uint8_t c, uint8_t a, int32_t percent);

// Applies a colour tone in percent to every pixel of 4-byte pixels in place;
// ri, gi, bi are the byte positions of red, green and blue, alpha is byte 3.
// r = g = b = 100 leaves the pixels alone.
void apply_color_tone(std::span<uint8_t> pixels, int ri, int gi, int bi, int32_t r, int32_t g, int32_t b);

struct NvsgTexture {
  uint32_t unpacked_size = 0;
  std::vector<std::vector<uint8_t>> entries;
  std::string name;
  uint32_t entry_count = 1;
  uint16_t nvsg_word1 = 0;
  uint32_t nvsg_word2 = 0;
  uint32_t nvsg_word3 = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t offset_x = 0;
  uint16_t offset_y = 0;
  uint16_t u = 0;
  uint16_t v = 0;
  TextureType texture_type = TextureType::Single32Bit;

  // Parses a whole file; types outside `accepted`, and pictures wider or taller
  // than `max_side` (when not 0), are refused before inflating.
  static Result<NvsgTexture> parse(std::span<const uint8_t> bytes, std::initializer_list<TextureType> accepted,
                                   uint32_t max_side = 0);

  // Entry `index` as an RGBA8 (24/32-bit types) or luma-alpha (8/1-bit types) image.
  Result<Image> get_texture(uint32_t index) const;
  // As get_texture, but moves the entry's bytes into the image (the entry is left empty).
  Result<Image> take_texture(uint32_t index);

  // Colour tone of a stored 32-bit entry, in place (B, G, R, A order).
  Status texture_color_tone_32(uint32_t index, int32_t r, int32_t g, int32_t b);

  void set_name(std::string text) { name = std::move(text); }

  static Result<uint16_t> read_u16le(std::span<const uint8_t> buffer, size_t position);
  static Result<uint32_t> read_u32le(std::span<const uint8_t> buffer, size_t position);
};

}  // namespace zantho
