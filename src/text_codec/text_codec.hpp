// The game's text encoding and conversion between game byte strings and UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho {

enum class Nls : uint8_t { ShiftJIS = 0, GBK = 1, UTF8 = 2 };

// "ShiftJIS", "GBK", "UTF8": the form log messages print.
std::string_view nls_name(Nls nls);
// Accepts the names start-up is given ("sjis", "gbk", "utf8" and their aliases).
Result<Nls> nls_from_str(std::string_view name);

namespace text_codec {

struct Decoded {
  std::string text;  // UTF-8
  bool had_errors = false;
};

// A leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) overrides nls and is removed.
// Never fails: malformed sequences become U+FFFD and had_errors is set.
Decoded decode(Nls nls, std::span<const uint8_t> bytes);
inline Decoded decode(Nls nls, std::string_view bytes) {
  return decode(nls, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Unrepresentable characters become "&#N;". Never fails; no byte-order mark is written.
std::vector<uint8_t> encode(Nls nls, std::string_view utf8);

// As encode(), for tools that write game files, where a stand-in would change the
// text: the first character the encoding cannot hold is an error
// ("'€' (U+20AC) cannot be written in Shift_JIS"), and so are the first bytes that
// are not UTF-8 ("byte 0xFF is not valid UTF-8").
Result<std::vector<uint8_t>> encode_exact(Nls nls, std::string_view utf8);

}  // namespace text_codec
}  // namespace zantho
