// Writes pack archives in the layout the game file system reads: u32 entry
// count, u32 name-block size, 12-byte records (name offset, data offset, size),
// the NUL-ended names, then the data. Options can damage the result on purpose,
// for tests of the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text_codec/text_codec.hpp"
#include "base/result.hpp"

namespace zantho::pack {

struct PackInput {
  std::string name;  // UTF-8; written in the pack's encoding
  std::vector<uint8_t> data;
};

// Overrides one field of one written record.
struct EntryFault {
  size_t index = 0;
  std::optional<uint32_t> name_offset;
  std::optional<uint32_t> data_offset;
  std::optional<uint32_t> size;
};

struct WriteOptions {
  Nls nls = Nls::ShiftJIS;
  bool utf8_bom = false;  // each name as a UTF-8 byte-order mark and UTF-8 bytes
  std::optional<uint32_t> count;             // header entry count as written
  std::optional<uint32_t> name_block_size;   // header name-block size as written
  std::vector<EntryFault> faults;
  std::optional<uint64_t> truncate_to;       // cut the finished file
};

// Fails for names the encoding cannot hold exactly, names with a NUL byte, and
// packs past the 4 GiB the u32 offsets reach.
Result<std::vector<uint8_t>> build_pack(const std::vector<PackInput>& entries, const WriteOptions& options = {});

}  // namespace zantho::pack
