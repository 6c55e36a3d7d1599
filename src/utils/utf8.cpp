/*
 * Validates UTF-8 one sequence at a time: is_valid skips ASCII bytes and asks sequence_length to
 * measure every other lead.
 */
#include "utils/utf8.hpp"

namespace zantho::utf8 {

// Returns 0 for an empty span, a bad lead, a truncated sequence or a bad continuation byte, and
// otherwise the length, 1 to 4.
size_t sequence_length(std::span<const uint8_t> b) {
  if (b.empty()) return 0;
  uint8_t c = b[0];
  if (c < 0x80) return 1;
  size_t n;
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
    return 0;
  }
  if (b.size() < n) return 0;
  // Only the second byte has bounds that depend on the lead; later bytes need just the 10xxxxxx
  // pattern.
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

}  // namespace zantho::utf8
