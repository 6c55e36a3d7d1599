/*
 * Parses an hzc1 picture container and hands out its entries as images. parse checks the magic,
 * reads the NVSG header fields at fixed little-endian offsets and refuses unaccepted types and
 * oversized pictures. It then bounds the declared unpacked size, inflates only the bytes the
 * entries need and slices them into one byte vector per entry. get_texture and take_texture turn
 * one entry into an Image: they reorder the stored blue and red bytes, widen 24-bit pixels to
 * RGBA8 and turn 8- and 1-bit pixels into luma-alpha. texture_color_tone_32 edits a stored entry,
 * so it changes an image only if it runs before that entry is converted or taken.
 */
#include "pictures/picture_file.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zantho {
namespace {

// Deflate never expands data by more than this factor (258-byte matches coded in
// about two bits), so a declared size beyond it cannot come from the stream.
constexpr uint64_t kMaxDeflateRatio = 1032;
// With zero-sized entries nothing bounds the entry count; keep a sane number.
constexpr uint32_t kMaxEmptyEntries = 65536;

// Inflates into a buffer of exactly `size` bytes and stops as soon as the buffer is full, so
// compressed data after that point is never decoded. A stream that ends, or runs out of input,
// before the buffer is full is an error. A size of 0 returns an empty vector without starting
// zlib.
Result<std::vector<uint8_t>> inflate_exact(std::span<const uint8_t> input, uint32_t size) {
  std::vector<uint8_t> out(size);
  if (size == 0) return out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Error("zlib: cannot start the decompressor");
  zs.next_in = const_cast<Bytef*>(input.data());
  zs.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  zs.next_out = out.data();
  zs.avail_out = size;
  std::string failure;
  // Z_OK means inflate made progress, so the loop simply calls it again until avail_out reaches 0.
  while (zs.avail_out > 0) {
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_OK) continue;
    // Either code with space still left means the stream held fewer bytes than asked for. If the
    // buffer is already full, the loop ends without an error.
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
      if (zs.avail_out > 0) failure = "failed to fill whole buffer";
      break;
    }
    // Every other return code is a hard failure. zlib's message is appended only when it set one.
    failure = fmt::format("corrupt deflate stream{}{}", zs.msg ? ": " : "", zs.msg ? zs.msg : "");
    break;
  }
  // Reached on every path after a successful inflateInit, so the zlib state is freed before either
  // result is returned.
  inflateEnd(&zs);
  if (!failure.empty()) return Error(std::move(failure));
  return out;
}

bool type_is_32(TextureType t) { return t == TextureType::Single32Bit || t == TextureType::Multi32Bit; }

}  // namespace

std::string_view texture_type_name(TextureType type) {
  switch (type) {
    case TextureType::Single24Bit: return "Single24Bit";
    case TextureType::Single32Bit: return "Single32Bit";
    case TextureType::Multi32Bit: return "Multi32Bit";
    case TextureType::Single8Bit: return "Single8Bit";
    case TextureType::Single1Bit: return "Single1Bit";
  }
  return "Unknown";
}

uint32_t texture_bytes_per_pixel(TextureType type) {
  switch (type) {
    case TextureType::Single24Bit: return 3;
    case TextureType::Single32Bit:
    case TextureType::Multi32Bit: return 4;
    case TextureType::Single8Bit:
    case TextureType::Single1Bit: return 1;
  }
  return 1;
}

// Percent is clamped to 0..200. Below 100 the channel scales down: c=200 at 50 gives 100. Above
// 100 the code adds (p-100)*a/255: c=100, a=255 at 150 gives 150. The final min keeps every result
// at or below the pixel's alpha; at exactly 100 only that cap applies. A percent below 0 gives 0.
// A percent of 300 acts as 200: c + a, capped at a.
uint8_t tone_channel(uint8_t c, uint8_t a, int32_t percent) {
  const int32_t p = std::clamp(percent, 0, 200);
  int32_t out = c;
  if (percent < 100) {
    out = p * c / 100;
  } else if (percent > 100) {
    out = std::min<int32_t>(c + (p - 100) * a / 255, a);
  }
  return static_cast<uint8_t>(std::min<int32_t>(out, a));
}

void apply_color_tone(std::span<uint8_t> pixels, int ri, int gi, int bi, int32_t r, int32_t g, int32_t b) {
  if (r == 100 && g == 100 && b == 100) return;
  // Only whole 4-byte groups are processed; a trailing partial group is left as it is. Alpha is
  // read before the three channel writes.
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    uint8_t* px = pixels.data() + i;
    const uint8_t a = px[3];
    px[ri] = tone_channel(px[ri], a, r);
    px[gi] = tone_channel(px[gi], a, g);
    px[bi] = tone_channel(px[bi], a, b);
  }
}

Result<uint16_t> NvsgTexture::read_u16le(std::span<const uint8_t> buffer, size_t position) {
  // Checking position > size first keeps `size - position` from wrapping around.
  if (position > buffer.size() || buffer.size() - position < 2) return Error("buffer too small for u16");
  return static_cast<uint16_t>(buffer[position] | (buffer[position + 1] << 8));
}

Result<uint32_t> NvsgTexture::read_u32le(std::span<const uint8_t> buffer, size_t position) {
  if (position > buffer.size() || buffer.size() - position < 4) return Error("buffer too small for u32");
  return static_cast<uint32_t>(buffer[position]) | (static_cast<uint32_t>(buffer[position + 1]) << 8) |
         (static_cast<uint32_t>(buffer[position + 2]) << 16) | (static_cast<uint32_t>(buffer[position + 3]) << 24);
}

// Field reads follow the size checks. The 12-byte HZC1 header must be present before unpacked_size
// (offset 4) and header_size (offset 8) are read, and the 44-byte minimum must hold before the
// NVSG fields at 16..43 are read. The type is range-checked before the cast, so texture_type
// always holds one of the five named values.
Result<NvsgTexture> NvsgTexture::parse(std::span<const uint8_t> bytes, std::initializer_list<TextureType> accepted,
                                       uint32_t max_side) {
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "hzc1", 4) != 0) return Error("Invalid HZC1 header");
  if (bytes.size() < kHzc1HeaderSize) return Error("buffer too small for HZC1 header");
  NvsgTexture tex;
  ZANTHO_TRY(tex.unpacked_size, read_u32le(bytes, 4));
  ZANTHO_TRY(const uint32_t header_size, read_u32le(bytes, 8));
  if (bytes.size() < kNvsgMinFileSize) return Error("buffer too small for NVSG header");
  ZANTHO_TRY(const uint16_t type_value, read_u16le(bytes, 18));
  if (type_value > 4) return Error(fmt::format("Invalid texture type: {}", type_value));
  tex.texture_type = static_cast<TextureType>(type_value);
  ZANTHO_TRY(tex.nvsg_word1, read_u16le(bytes, 16));
  ZANTHO_TRY(tex.width, read_u16le(bytes, 20));
  ZANTHO_TRY(tex.height, read_u16le(bytes, 22));
  ZANTHO_TRY(tex.offset_x, read_u16le(bytes, 24));
  ZANTHO_TRY(tex.offset_y, read_u16le(bytes, 26));
  ZANTHO_TRY(tex.u, read_u16le(bytes, 28));
  ZANTHO_TRY(tex.v, read_u16le(bytes, 30));
  ZANTHO_TRY(tex.entry_count, read_u32le(bytes, 32));
  ZANTHO_TRY(tex.nvsg_word2, read_u32le(bytes, 36));
  ZANTHO_TRY(tex.nvsg_word3, read_u32le(bytes, 40));
  if (std::memcmp(bytes.data() + 12, "NVSG", 4) != 0) {
    return Error(fmt::format("Invalid NVSG header: [{}, {}, {}, {}]", bytes[12], bytes[13], bytes[14], bytes[15]));
  }
  // An entry count of 0 is treated as a single entry.
  if (tex.entry_count == 0) tex.entry_count = 1;
  // bytes.size() is at least 44 here, so the subtraction cannot wrap. Because of this bound, the
  // subspan taken below stays inside the file.
  if (header_size > bytes.size() - kHzc1HeaderSize) {
    return Error(fmt::format("header size {} points past the end of the {}-byte file", header_size, bytes.size()));
  }
  if (std::find(accepted.begin(), accepted.end(), tex.texture_type) == accepted.end()) {
    return Error(fmt::format("Unexpected texture type: {}", texture_type_name(tex.texture_type)));
  }
  // A picture the renderer could never upload is not worth its memory.
  if (max_side != 0 && (tex.width > max_side || tex.height > max_side)) {
    return Error(fmt::format("picture {}x{} is larger than the renderer's limit of {}x{}", tex.width, tex.height,
                             max_side, max_side));
  }

  // Bound the declared size by what the stream can produce, so a damaged header
  // cannot make us allocate gigabytes.
  const uint64_t entry_bytes = uint64_t{tex.width} * tex.height * texture_bytes_per_pixel(tex.texture_type);
  // 128-bit arithmetic: 65535 x 65535 x 4 is about 1.7e10 bytes per entry, and multiplying that by
  // a 32-bit count can exceed 64 bits.
  const unsigned __int128 need = static_cast<unsigned __int128>(entry_bytes) * tex.entry_count;
  const auto block = bytes.subspan(kHzc1HeaderSize + header_size);
  // The +1 still lets an empty block claim up to 1032 bytes. A 100-byte block allows at most 101 x
  // 1032 = 104,232 declared bytes.
  if (tex.unpacked_size > (block.size() + 1) * kMaxDeflateRatio) {
    return Error(fmt::format("unpacked size {} is more than a {}-byte zlib stream can hold", tex.unpacked_size,
                             block.size()));
  }
  // Data past what the entries use is never read, as the games' own reader
  // leaves it: only the entries are unpacked.
  const auto wanted = static_cast<uint32_t>(std::min<unsigned __int128>(tex.unpacked_size, need));
  // `wanted` fits in 32 bits because it never exceeds unpacked_size. inflate_exact fails unless it
  // fills all of it, so from here unpacked.size() == wanted.
  ZANTHO_TRY(std::vector<uint8_t> unpacked, inflate_exact(block, wanted));

  // 1-bit pictures store 0 or 1 per byte. Mapping 1 to 255 lets the byte serve directly as full
  // alpha in the luma-alpha image; other values pass through unchanged.
  if (tex.texture_type == TextureType::Single1Bit) {
    for (auto& b : unpacked) {
      if (b == 1) b = 255;
    }
  }

  // A zero width or height gives empty entries. Their count is capped because no byte total limits
  // it.
  if (entry_bytes == 0) {
    tex.entries.resize(std::min(tex.entry_count, kMaxEmptyEntries));
  } else if (tex.entry_count == 1 || unpacked.size() < 2 * entry_bytes) {
    // One entry: hand over the buffer itself instead of copying it.
    if (unpacked.size() >= entry_bytes) {
      // Reached with entry_count 1, or with less than two entries' worth of bytes: 1.5 entries
      // keeps one. The extra bytes are cut off. A buffer shorter than one entry creates no entry,
      // so later index lookups fail.
      unpacked.resize(entry_bytes);
      tex.entries.push_back(std::move(unpacked));
    }
  } else {
    // Only whole entries are kept, up to entry_count. For example, 3.5 entries' worth of bytes
    // with a count of 5 yields 3 entries, and the trailing half is dropped.
    const uint64_t fit = std::min<uint64_t>(unpacked.size() / entry_bytes, tex.entry_count);
    tex.entries.reserve(fit);
    for (uint64_t i = 0; i < fit; ++i) {
      auto first = unpacked.begin() + static_cast<ptrdiff_t>(i * entry_bytes);
      tex.entries.emplace_back(first, first + static_cast<ptrdiff_t>(entry_bytes));
    }
  }
  return tex;
}

namespace {

// Takes the bytes by value so take_texture's moved buffer can become the 32-bit image without a
// copy. parse guarantees count x bytes-per-pixel bytes. Stored pixels are in B,G,R(,A) order:
// 24-bit pixels are reversed with alpha 255, 32-bit pixels swap bytes 0 and 2 in place, and 8- and
// 1-bit values become alpha under white luma.
Image convert_entry(std::vector<uint8_t> data, TextureType type, uint32_t width, uint32_t height) {
  Image img;
  img.width = width;
  img.height = height;
  const uint64_t count = uint64_t{width} * height;
  switch (type) {
    case TextureType::Single24Bit: {
      img.format = PixelFormat::Rgba8;
      img.pixels.resize(count * 4);
      for (uint64_t i = 0; i < count; ++i) {
        img.pixels[4 * i] = data[3 * i + 2];
        img.pixels[4 * i + 1] = data[3 * i + 1];
        img.pixels[4 * i + 2] = data[3 * i];
        img.pixels[4 * i + 3] = 255;
      }
      break;
    }
    case TextureType::Single32Bit:
    case TextureType::Multi32Bit: {
      img.format = PixelFormat::Rgba8;
      img.pixels = std::move(data);
      uint8_t* p = img.pixels.data();
      for (uint64_t i = 0; i < count; ++i) std::swap(p[4 * i], p[4 * i + 2]);
      break;
    }
    case TextureType::Single8Bit:
    case TextureType::Single1Bit: {
      img.format = PixelFormat::LumaAlpha8;
      img.pixels.resize(count * 2);
      for (uint64_t i = 0; i < count; ++i) {
        img.pixels[2 * i] = 255;
        img.pixels[2 * i + 1] = data[i];
      }
      break;
    }
  }
  return img;
}

}  // namespace

Result<Image> NvsgTexture::get_texture(uint32_t index) const {
  if (index >= entries.size()) return Error(fmt::format("Invalid index: {}", index));
  // The entry is copied into the by-value parameter, so the stored bytes stay available for later
  // calls.
  return convert_entry(entries[index], texture_type, width, height);
}

Result<Image> NvsgTexture::take_texture(uint32_t index) {
  if (index >= entries.size()) return Error(fmt::format("Invalid index: {}", index));
  return convert_entry(std::move(entries[index]), texture_type, width, height);
}

Status NvsgTexture::texture_color_tone_32(uint32_t index, int32_t r, int32_t g, int32_t b) {
  if (index >= entries.size()) return Error(fmt::format("Invalid index: {}", index));
  if (!type_is_32(texture_type)) {
    return Error(fmt::format("Invalid texture type: {}", texture_type_name(texture_type)));
  }
  // Byte positions 2, 1, 0 are used because stored entries keep red at byte 2 and blue at byte 0.
  apply_color_tone(entries[index], 2, 1, 0, r, g, b);
  return ok_status();
}

}  // namespace zantho
