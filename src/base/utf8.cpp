/*
 * Checks, escapes, decodes and encodes UTF-8. sequence_length is the strict well-formedness test
 * shared by is_valid and escape_invalid. decode reaches the same verdicts by building the scalar
 * value and range-checking it, and replaces each bad byte with U+FFFD. append replaces
 * out-of-range values and surrogates with U+FFFD before encoding.
 */
#include "base/utf8.hpp"

#include <cstdio>

namespace zantho::utf8 {

size_t sequence_length(std::span<const uint8_t> b) {
  if (b.empty()) return 0;
  uint8_t c = b[0];
  if (c < 0x80) return 1;
  size_t n;
  // The second byte's range is narrowed for four lead bytes: E0 and F0 reject overlongs, ED
  // rejects surrogates, and F4 rejects values past U+10FFFF. For example, E0 9F 80 fails because
  // 9F is below A0.
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // The bytes 80–C1 and F5–FF never start a sequence.
    return 0;
  }
  // A sequence cut off at the end of the input is invalid.
  if (b.size() < n) return 0;
  if (b[1] < lo || b[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((b[i] & 0xC0) != 0x80) return 0;
  return n;
}

bool is_valid(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    size_t n = sequence_length(bytes.subspan(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string escape_invalid(std::string_view bytes) {
  const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < b.size()) {
    // Bytes "a", FF, "b" become a\xffb. The hex buffer holds four characters plus the terminating
    // NUL.
    if (const size_t n = sequence_length(b.subspan(i)); n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", b[i]);
    out += hex;
    ++i;
  }
  return out;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    int len = 0;
    char32_t c = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
    // A lead byte with no valid pattern, or a sequence that runs past the end, is marked bad.
    bool ok = len != 0 && i + static_cast<size_t>(len) <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (b & 0x3F);
    }
    // The min check rejects overlongs: C0 80 yields c = 0, which is below 0x80.
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Advancing one byte means each byte after a bad lead is examined again: E2 28 decodes as
      // U+FFFD followed by '('.
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<size_t>(len);
  }
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view text) {
  std::string out;
  // Each code point takes at least one byte, so this reserve is a lower bound.
  out.reserve(text.size());
  for (char32_t c : text) append(out, c);
  return out;
}

}  // namespace zantho::utf8
