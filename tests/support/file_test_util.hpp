// Helpers for the file and save tests: a scratch folder and byte builders.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zantho::testing {

using test::TempDir;

// Copies the characters byte for byte, so bytes_of("xyz") is 0x78, 0x79, 0x7a; an embedded NUL
// inside the view is kept.
inline std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// "03 00 0a ff" (whitespace and '#' comments to the end of a line ignored).
inline std::vector<uint8_t> from_hex(std::string_view text) {
  std::vector<uint8_t> out;
  // hi holds the first nibble of a pair, or -1 when none is pending; a lone trailing digit is
  // dropped.
  int hi = -1;
  bool comment = false;
  for (char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // Any other character, whitespace included, is skipped without clearing a pending nibble, so
    // "0 3" gives 0x03.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

inline std::vector<uint8_t> fixture_hex(const std::string& name) {
  // The fixture is read as text and run through from_hex, so it may carry # comments.
  std::ifstream in(std::string(ZANTHO_SOURCE_DIR) + "/tests/files/fixtures/" + name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return from_hex(text);
}

// Little-endian order: 0x0a0b0c0d is pushed as 0d 0c 0b 0a.
inline void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A pack written field by field, independent of the pack writer.
struct RawEntry {
  uint32_t name_offset, data_offset, size;
};
// Lays out the entry count and the names length, then 12 bytes per entry, then the names and the
// tail as given; offsets are written exactly as passed and never checked.
inline std::vector<uint8_t> raw_pack(const std::vector<RawEntry>& entries, std::string_view names,
                                     std::string_view tail) {
  std::vector<uint8_t> out;
  put_le32(out, static_cast<uint32_t>(entries.size()));
  put_le32(out, static_cast<uint32_t>(names.size()));
  for (const auto& e : entries) {
    put_le32(out, e.name_offset);
    put_le32(out, e.data_offset);
    put_le32(out, e.size);
  }
  out.insert(out.end(), names.begin(), names.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace zantho::testing
