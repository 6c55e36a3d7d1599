/*
 * Converts between Shift_JIS bytes and Unicode following the WHATWG decoder and encoder steps.
 * Decoding walks the bytes once. Single bytes map straight to code points, and a lead byte with
 * its trail byte forms a pointer that is looked up in the JIS X 0208 index, with a private-use
 * range for the user-defined rows. Encoding finds a code point's pointer by binary search of the
 * sorted reverse table and splits it back into lead and trail bytes. encode_shift_jis writes a
 * numeric character reference for any character without bytes.
 */
#include "text_codec/shift_jis.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "text_codec/unicode.hpp"
#include "text_codec/whatwg_tables.hpp"

namespace zantho::text_codec {
namespace {

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Pointers 8836..10715 are the user-defined rows, mapped onto the private use area.
constexpr uint32_t kPuaFirst = 8836;
constexpr uint32_t kPuaLast = 10715;

// Binary search over the table, which is sorted by code point; a miss, including a code point past
// the last entry, yields nullopt.
std::optional<uint16_t> shift_jis_pointer(char32_t cp) {
  const auto* begin = tables::kShiftJisEncode;
  const auto* end = begin + tables::kShiftJisEncodeSize;
  const auto* it = std::lower_bound(begin, end, cp, [](const tables::EncodeEntry& e, char32_t c) {
    return e.code_point < c;
  });
  if (it == end || it->code_point != cp) return std::nullopt;
  return it->pointer;
}

}  // namespace

void decode_shift_jis(std::span<const uint8_t> bytes, Decoded& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = bytes[i++];
    if (b <= 0x80) {
      emit(out, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      emit(out, 0xFF61 - 0xA1 + char32_t(b));  // half-width katakana
    } else if (!is_lead(b)) {
      emit_error(out);
    } else if (i == bytes.size()) {
      emit_error(out);  // lead byte cut off by the end
    } else {
      uint8_t lead = b;
      uint8_t trail = bytes[i++];
      uint32_t offset = trail < 0x7F ? 0x40 : 0x41;
      uint32_t lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
      if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
        // Example: lead 0x88 with trail 0x9F takes offset 0x41 and lead offset 0x81, so the
        // pointer is 7 * 188 + 0x5E = 1410.
        uint32_t pointer = (lead - lead_offset) * 188 + trail - offset;
        if (pointer >= kPuaFirst && pointer <= kPuaLast) {
          // The user-defined rows map in order, so pointer 8836 becomes U+E000.
          emit(out, 0xE000 - kPuaFirst + pointer);
          continue;
        }
        if (pointer < std::size(tables::kJis0208) && tables::kJis0208[pointer] != 0) {
          emit(out, tables::kJis0208[pointer]);
          continue;
        }
      }
      // An ASCII trail byte is not swallowed by the failed pair.
      if (trail < 0x80) --i;
      emit_error(out);
    }
  }
}

bool append_shift_jis(char32_t cp, std::vector<uint8_t>& out) {
  if (cp <= 0x80) {
    out.push_back(uint8_t(cp));
    return true;
  }
  if (cp == 0xA5) {
    out.push_back(0x5C);
    return true;
  }
  if (cp == 0x203E) {
    out.push_back(0x7E);
    return true;
  }
  if (cp >= 0xFF61 && cp <= 0xFF9F) {
    out.push_back(uint8_t(cp - 0xFF61 + 0xA1));
    return true;
  }
  // U+2212 is encoded as if it were U+FF0D.
  char32_t lookup = cp == 0x2212 ? char32_t(0xFF0D) : cp;
  auto pointer = shift_jis_pointer(lookup);
  if (!pointer) return false;
  // Reverses the decoder's arithmetic: pointer 1410 gives lead 7, which becomes 0x88, and trail
  // 94, which is at least 0x3F and so gains 0x41 to give 0x9F.
  uint32_t lead = *pointer / 188;
  uint32_t lead_offset = lead < 0x1F ? 0x81 : 0xC1;
  uint32_t trail = *pointer % 188;
  uint32_t offset = trail < 0x3F ? 0x40 : 0x41;
  out.push_back(uint8_t(lead + lead_offset));
  out.push_back(uint8_t(trail + offset));
  return true;
}

void encode_shift_jis(std::u32string_view text, std::vector<uint8_t>& out) {
  for (char32_t cp : text)
    if (!append_shift_jis(cp, out)) append_ncr(out, cp);
}

}  // namespace zantho::text_codec
