// UTF-8 helpers: validity (as stored records and file listings require it) and
// scalar values in and out (the text slots).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zantho::utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::span<const uint8_t> bytes);
inline bool is_valid(std::string_view s) {
  return is_valid(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Length of the well-formed sequence starting at bytes[0], or 0 when it is not one.
size_t sequence_length(std::span<const uint8_t> bytes);

// The bytes as text to show: well-formed sequences as they are, every other byte as
// \xNN (lower-case hex), so a file name that is not UTF-8 shows the bytes it holds.
// Nothing is read as a byte-order mark: a name's first bytes are part of the name.
std::string escape_invalid(std::string_view bytes);

// Malformed sequences decode as U+FFFD, one per bad byte.
std::u32string decode(std::string_view text);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

}  // namespace zantho::utf8
