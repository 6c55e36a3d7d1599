/*
 * Implements the UTF-8 and UTF-16 primitives the codecs share. next_utf8 is the single stepping
 * routine: decode_utf8, code_points and is_valid_utf8 all advance by its used count, so they agree
 * on where a malformed sequence ends. Decoders append to a Decoded through emit and emit_error,
 * and append_utf8 builds the UTF-8 text those results hold.
 */
#include "text_codec/unicode.hpp"

#include <fmt/format.h>

namespace zantho::text_codec {

// The caller must keep i below b.size(), because b[i] is read without a check.
Utf8Step next_utf8(std::span<const uint8_t> b, size_t i) {
  const uint8_t lead = b[i];
  if (lead < 0x80) return {lead, 1, true};
  int needed;
  char32_t cp;
  uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    // The narrower bounds on the first continuation byte rule out overlong forms, surrogates and
    // values above U+10FFFF. After that byte they reset to 0x80..0xBF.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
    cp = lead & 0x07;
  } else {
    return {kReplacement, 1, false};
  }
  size_t used = 1;
  for (int k = 0; k < needed; ++k) {
    const size_t at = i + used;
    if (at >= b.size() || b[at] < lower || b[at] > upper) return {kReplacement, used, false};
    lower = 0x80;
    upper = 0xBF;
    // Example: E3 81 82 starts with cp 3, then becomes (3 << 6) | 1 = 0xC1, then (0xC1 << 6) | 2 =
    // U+3042.
    cp = (cp << 6) | (b[at] & 0x3F);
    ++used;
  }
  return {cp, used, true};
}

// Picks the form by magnitude alone, so it expects a value no higher than U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void decode_utf8(std::span<const uint8_t> bytes, Decoded& out) {
  out.text.reserve(out.text.size() + bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = next_utf8(bytes, i);
    if (!step.valid) {
      emit_error(out);
    } else if (step.used == 1) {
      out.text.push_back(char(step.code_point));
    } else {
      // A valid sequence is copied verbatim rather than re-encoded, since its bytes are already
      // its UTF-8 form.
      out.text.append(reinterpret_cast<const char*>(&bytes[i]), step.used);
    }
    i += step.used;
  }
}

void decode_utf16(std::span<const uint8_t> bytes, bool big_endian, Decoded& out) {
  char32_t lead_surrogate = 0;
  size_t i = 0;
  // The loop stops when fewer than two bytes remain, leaving i on any odd trailing byte.
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = big_endian ? char32_t(bytes[i] << 8 | bytes[i + 1])
                               : char32_t(bytes[i + 1] << 8 | bytes[i]);
    if (lead_surrogate != 0) {
      char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        emit(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // An unpaired lead surrogate; the unit that followed it is read afresh below.
      emit_error(out);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      emit_error(out);
    } else {
      emit(out, unit);
    }
  }
  // A dangling byte or lead surrogate at the end is one error, as the end-of-queue step gives.
  if (lead_surrogate != 0 || i < bytes.size()) emit_error(out);
}

std::u32string code_points(std::string_view utf8) {
  std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  std::u32string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    const Utf8Step step = next_utf8(b, i);
    // An invalid step contributes kReplacement as its code point, one for each malformed sequence.
    out.push_back(step.code_point);
    i += step.used;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  size_t i = 0;
  while (i < b.size()) {
    const Utf8Step step = next_utf8(b, i);
    if (!step.valid) return false;
    i += step.used;
  }
  return true;
}

void append_ncr(std::vector<uint8_t>& out, char32_t cp) {
  // The number is decimal: U+20AC becomes "&#8364;".
  std::string text = fmt::format("&#{};", uint32_t(cp));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace zantho::text_codec
