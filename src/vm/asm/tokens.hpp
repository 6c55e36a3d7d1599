// Lexing of the script assembly: words, "quoted" UTF-8 strings and x"hex" bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho::hcbasm {

struct Token {
  enum Kind : uint8_t { Word, Quoted, Hex };
  Kind kind = Word;
  std::string text;            // the word, or the unescaped quoted text
  std::vector<uint8_t> bytes;  // Hex only
};

std::vector<std::string_view> split_lines(std::string_view source);
// A ';' outside quotes starts a comment.
Result<std::vector<Token>> tokenize(std::string_view line);
// Decimal or 0x-hexadecimal, with an optional minus sign.
std::optional<int64_t> parse_int(std::string_view s);
std::optional<float> parse_f32(std::string_view s);

// The forms the disassembler writes: a quoted string when it survives the
// round trip, else x"..".
std::string quote(std::string_view text);
std::string hex_string(const std::vector<uint8_t>& bytes);

}  // namespace zantho::hcbasm
