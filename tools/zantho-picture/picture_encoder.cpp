/*
 * Builds a picture file byte by byte: stored_from_rgba turns RGBA8 pixels into the raw block for a
 * texture type, and encode compresses that block with zlib and puts the header in front. encode
 * writes a 12-byte container header (magic, unpacked size, header size), then the 32-byte NVSG
 * header, the padding and the stream. The options can make the declared sizes, the magics, the
 * stream length and the stream bytes differ from the real ones, so that damaged files can be built
 * on purpose.
 */
#include "picture_encoder.hpp"

#include <zlib.h>

#include <cstring>

namespace zantho::picture {
namespace {

// Writes little-endian: the low byte comes first.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes exactly four bytes. A shorter magic is padded with zero bytes ("hz" gives 'h','z',0,0),
// and anything past four characters is dropped.
void put_magic(std::vector<uint8_t>& out, const std::string& magic) {
  for (size_t i = 0; i < 4; ++i) out.push_back(i < magic.size() ? static_cast<uint8_t>(magic[i]) : 0);
}

}  // namespace

// Types 3 and 4, and any type outside 0..4, take one byte per pixel.
uint32_t bytes_per_pixel(uint16_t texture_type) {
  switch (texture_type) {
    case 0: return 3;
    case 1:
    case 2: return 4;
    default: return 1;
  }
}

std::vector<uint8_t> stored_from_rgba(uint16_t texture_type, std::span<const uint8_t> rgba) {
  // A trailing group of fewer than four bytes is not a pixel and is ignored.
  const size_t count = rgba.size() / 4;
  std::vector<uint8_t> out;
  out.reserve(count * bytes_per_pixel(texture_type));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = &rgba[4 * i];
    switch (texture_type) {
      case 0: out.insert(out.end(), {p[2], p[1], p[0]}); break;
      case 1:
      case 2: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
      // The 1-bit type still takes a whole byte per pixel, holding 0 or 1.
      case 4: out.push_back(p[3] >= 128 ? 1 : 0); break;
      default: out.push_back(p[3]); break;
    }
  }
  return out;
}

std::vector<uint8_t> encode(const EncodeOptions& o, std::span<const uint8_t> raw) {
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> stream(bound);
  // compressBound gives the largest possible output size, and compress2 lowers `bound` to the real
  // length. A failure returns an empty vector, which callers take to mean the compression failed.
  if (compress2(stream.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), o.level) != Z_OK) return {};
  stream.resize(bound);
  if (o.corrupt_stream && stream.size() > 4) {
    // Starts at index 2, so the two zlib header bytes stay intact and the damage is in the data
    // that follows. Every third byte is changed.
    for (size_t i = 2; i < stream.size(); i += 3) stream[i] ^= 0x5a;
  }
  // The cut is clamped to the stream's length, so an oversized --truncate leaves an empty stream
  // and never wraps around.
  stream.resize(stream.size() - std::min(o.truncate_stream, stream.size()));

  std::vector<uint8_t> out;
  put_magic(out, o.magic);
  put_u32(out, o.unpacked_size.value_or(static_cast<uint32_t>(raw.size())));
  // 32 is the size of the NVSG fields written next: a 4-byte magic, eight u16 fields and three u32
  // fields.
  put_u32(out, o.header_size.value_or(32 + o.header_padding));
  put_magic(out, o.nvsg_magic);
  put_u16(out, o.word1);
  put_u16(out, o.texture_type);
  put_u16(out, o.width);
  put_u16(out, o.height);
  put_u16(out, o.offset_x);
  put_u16(out, o.offset_y);
  put_u16(out, o.u);
  put_u16(out, o.v);
  put_u32(out, o.entry_count);
  put_u32(out, o.word2);
  put_u32(out, o.word3);
  out.insert(out.end(), o.header_padding, 0);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace zantho::picture
