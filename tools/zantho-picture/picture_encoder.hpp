// Writer of "hzc1"/"NVSG" picture files, for the picture tool and for tests.
// Besides well-formed files it can write the damaged ones tests need.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zantho::picture {

struct EncodeOptions {
  uint16_t texture_type = 1;  // 0 24-bit BGR, 1 32-bit BGRA, 2 several 32-bit, 3 8-bit, 4 1-bit
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t offset_x = 0;
  uint16_t offset_y = 0;
  uint16_t u = 0;
  uint16_t v = 0;
  uint32_t entry_count = 1;  // written as given (0 is allowed)
  uint16_t word1 = 0;
  uint32_t word2 = 0;
  uint32_t word3 = 0;
  uint32_t header_padding = 0;               // bytes skipped between the NVSG header and the stream
  std::optional<uint32_t> unpacked_size;     // declared size; default the raw length
  std::optional<uint32_t> header_size;       // declared header size; default 32 + padding
  int level = 6;                             // zlib level
  size_t truncate_stream = 0;                // bytes cut from the end of the stream
  bool corrupt_stream = false;               // flips bits inside the stream
  std::string magic = "hzc1";
  std::string nvsg_magic = "NVSG";
};

uint32_t bytes_per_pixel(uint16_t texture_type);

// Raw pixels in stored order from RGBA8 rows: BGR, BGRA, or one alpha byte per
// pixel (the 1-bit type stores 1 where alpha is at least 128, else 0).
std::vector<uint8_t> stored_from_rgba(uint16_t texture_type, std::span<const uint8_t> rgba);

// A whole file around the given raw (unpacked) pixel block.
std::vector<uint8_t> encode(const EncodeOptions& options, std::span<const uint8_t> raw);

}  // namespace zantho::picture
