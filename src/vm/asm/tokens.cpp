/*
 * Lexes and formats the assembly's tokens. It splits source into lines, breaks a line into words,
 * quoted strings and hex byte strings, and parses integers and floats. It also writes the quoted
 * and hex forms the disassembler emits, which tokenize() reads back to the same text and bytes.
 */
#include "vm/asm/tokens.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace zantho::hcbasm {

std::vector<std::string_view> split_lines(std::string_view source) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Testing start against the size itself means text ending in a newline gets a last empty line,
  // and empty text gives one empty line.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    // One trailing carriage return is dropped, so CRLF sources split like LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Result<std::vector<Token>> tokenize(std::string_view line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
      continue;
    }
    if (c == ';') break;
    // The hex form opens only at the start of a token; inside a word an x and a quote stay part of
    // the word.
    if (c == '"' || (c == 'x' && i + 1 < line.size() && line[i + 1] == '"')) {
      const bool hex = c == 'x';
      i += hex ? 2 : 1;
      std::string text;
      bool closed = false;
      while (i < line.size()) {
        char ch = line[i++];
        if (ch == '"') {
          closed = true;
          break;
        }
        if (ch == '\\' && !hex) {
          // A backslash at the end of the line leaves the string unclosed, reported as
          // unterminated.
          if (i >= line.size()) break;
          char e = line[i++];
          switch (e) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case '0': text += '\0'; break;
            // Any other escaped character stands for itself, which is how a quote or a backslash
            // is written inside a string.
            default: text += e; break;
          }
          continue;
        }
        text += ch;
      }
      if (!closed) return Error("unterminated string");
      Token t;
      if (hex) {
        t.kind = Token::Hex;
        int pending = -1;
        // Spaces and tabs may sit anywhere between digits, and digits pair high nibble first: x"41
        // 00 42" gives 0x41, 0x00, 0x42.
        for (char h : text) {
          if (h == ' ' || h == '\t') continue;
          int d = hex_digit(h);
          if (d < 0) return Error(fmt::format("bad hex digit '{}'", h));
          if (pending < 0) {
            pending = d;
          } else {
            t.bytes.push_back(uint8_t(pending << 4 | d));
            pending = -1;
          }
        }
        if (pending >= 0) return Error("odd number of hex digits");
      } else {
        t.kind = Token::Quoted;
      }
      t.text = std::move(text);
      out.push_back(std::move(t));
      continue;
    }
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != ';') ++i;
    Token t;
    t.text = std::string(line.substr(start, i - start));
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<int64_t> parse_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A bare 0x stays decimal and fails, since from_chars stops at the x before the end.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Magnitudes above INT64_MAX are refused, so the most negative int64 cannot be written, even in
  // hex; -0x10 gives -16.
  if (ec != std::errc() || p != s.data() + s.size() || v > uint64_t(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return negative ? -int64_t(v) : int64_t(v);
}

std::optional<float> parse_f32(std::string_view s) {
  if (s == "inf") return std::numeric_limits<float>::infinity();
  if (s == "-inf") return -std::numeric_limits<float>::infinity();
  if (s == "nan" || s == "NaN") return std::numeric_limits<float>::quiet_NaN();
  float f;
  // from_chars takes no leading plus, so +1.5 is refused, and out-of-range values fail as well.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return f;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Other bytes, NUL and control characters included, pass through unchanged, which is why
      // bytes_literal() sends those to hex.
      default: out += c;
    }
  }
  return out + "\"";
}

std::string hex_string(const std::vector<uint8_t>& bytes) {
  std::string out = "x\"";
  // Lowercase pairs separated by single spaces: {0x28, 0x01} gives x"28 01", and an empty vector
  // gives x"".
  for (size_t i = 0; i < bytes.size(); ++i) out += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
  return out + "\"";
}

}  // namespace zantho::hcbasm
