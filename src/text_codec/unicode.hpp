// UTF-8 and UTF-16 conversions shared by the codecs, with the WHATWG error handling:
// each malformed sequence becomes one U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text_codec/text_codec.hpp"

namespace zantho::text_codec {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

// Appends one code point to a decode result; U+FFFD also marks the result as lossy.
inline void emit(Decoded& out, char32_t cp) { append_utf8(out.text, cp); }
inline void emit_error(Decoded& out) {
  append_utf8(out.text, kReplacement);
  out.had_errors = true;
}

// One step of the WHATWG UTF-8 decoder at bytes[at]. A malformed sequence reads as
// U+FFFD with valid unset; used then covers the bytes it spans, and a byte that
// broke the sequence is not among them, so the next step reads it afresh.
struct Utf8Step {
  char32_t code_point;
  size_t used;
  bool valid;
};
Utf8Step next_utf8(std::span<const uint8_t> bytes, size_t at);

void decode_utf8(std::span<const uint8_t> bytes, Decoded& out);
void decode_utf16(std::span<const uint8_t> bytes, bool big_endian, Decoded& out);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The scalar values of a UTF-8 string, malformed sequences read as U+FFFD.
std::u32string code_points(std::string_view utf8);

// Writes "&#N;", the encoders' stand-in for a character they cannot represent.
void append_ncr(std::vector<uint8_t>& out, char32_t cp);

}  // namespace zantho::text_codec
