// Dispatch of the game's text encoding: byte-order marks first, then the codec of the Nls.
#include "text_codec/text_codec.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text_codec/gbk.hpp"
#include "text_codec/shift_jis.hpp"
#include "text_codec/unicode.hpp"

namespace zantho {

namespace {

struct NlsNames {
  std::string_view log;      // as log messages print it
  std::string_view written;  // the encoding's usual name, for messages people read
};

// The trailing return covers values outside the enumerators, for instance a stray byte cast to
// Nls, and names them as UTF-8.
NlsNames names_of(Nls nls) {
  switch (nls) {
    case Nls::ShiftJIS: return {"ShiftJIS", "Shift_JIS"};
    case Nls::GBK: return {"GBK", "GBK"};
    case Nls::UTF8: return {"UTF8", "UTF-8"};
  }
  return {"UTF8", "UTF-8"};
}

}  // namespace

std::string_view nls_name(Nls nls) { return names_of(nls).log; }

Result<Nls> nls_from_str(std::string_view name) {
  // ASCII-only lower-casing, no trimming: " sjis" is refused.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  // Comparison happens after lowering, so "SJIS" and "Shift_JIS" both match here.
  if (lower == "sjis" || lower == "shiftjis" || lower == "shift_jis" || lower == "shift-jis") return Nls::ShiftJIS;
  if (lower == "gbk" || lower == "gb2312" || lower == "gb18030") return Nls::GBK;
  if (lower == "utf8" || lower == "utf-8") return Nls::UTF8;
  return Error("unknown NLS '" + std::string(name) + "', valid values: sjis, gbk, utf8");
}

namespace text_codec {

namespace {

// "'€' (U+20AC)"; a control character, which would not show, by its number alone.
std::string describe(char32_t cp) {
  const std::string number = fmt::format("U+{:04X}", uint32_t(cp));
  // C0 controls, DEL and C1 controls get only their number.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return number;
  std::string glyph;
  append_utf8(glyph, cp);
  return fmt::format("'{}' ({})", glyph, number);
}

// "byte 0xFF is not valid UTF-8", "bytes 0xE3 0x81 are not valid UTF-8".
std::string invalid_utf8(std::span<const uint8_t> bytes) {
  std::string list;
  // Bytes are joined by single spaces, with no space before the first.
  for (uint8_t b : bytes) list += fmt::format("{}0x{:02X}", list.empty() ? "" : " ", b);
  return fmt::format("{} {} {} not valid UTF-8", bytes.size() == 1 ? "byte" : "bytes", list,
                     bytes.size() == 1 ? "is" : "are");
}

}  // namespace

// The UTF-8 mark is tested first, and FF FE is read as little-endian before FE FF is tried. When
// no mark matches, the whole span, unstripped, goes to the codec of nls.
Decoded decode(Nls nls, std::span<const uint8_t> bytes) {
  Decoded out;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    decode_utf8(bytes.subspan(3), out);
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    decode_utf16(bytes.subspan(2), false, out);
    return out;
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    decode_utf16(bytes.subspan(2), true, out);
    return out;
  }
  switch (nls) {
    case Nls::ShiftJIS: decode_shift_jis(bytes, out); break;
    case Nls::GBK: decode_gbk(bytes, out); break;
    case Nls::UTF8: decode_utf8(bytes, out); break;
  }
  return out;
}

std::vector<uint8_t> encode(Nls nls, std::string_view utf8) {
  std::vector<uint8_t> out;
  if (nls == Nls::UTF8) {
    // Malformed input still comes out as well-formed UTF-8.
    Decoded clean;
    // Running the text through the decoder copies valid sequences as they are and puts U+FFFD in
    // place of each malformed one.
    decode_utf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()), clean);
    out.assign(clean.text.begin(), clean.text.end());
    return out;
  }
  std::u32string text = code_points(utf8);
  // Two bytes per character is only a starting size; longer output, such as references, just grows
  // the vector.
  out.reserve(text.size() * 2);
  if (nls == Nls::ShiftJIS) {
    encode_shift_jis(text, out);
  } else {
    encode_gbk(text, out);
  }
  return out;
}

Result<std::vector<uint8_t>> encode_exact(Nls nls, std::string_view utf8) {
  const std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  std::vector<uint8_t> out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    const Utf8Step step = next_utf8(in, i);
    // For an invalid step, used spans the broken sequence but not the byte that broke it, so
    // "\xE3\x81A" reports "bytes 0xE3 0x81 are not valid UTF-8".
    if (!step.valid) return Error(invalid_utf8(in.subspan(i, step.used)));
    bool written = true;
    switch (nls) {
      case Nls::ShiftJIS: written = append_shift_jis(step.code_point, out); break;
      case Nls::GBK: written = append_gbk(step.code_point, out); break;
      // next_utf8 has already accepted these bytes, so UTF-8 output copies them unchanged and
      // written stays true.
      case Nls::UTF8: out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + step.used)); break;
    }
    // Stops at the first character that cannot be written; the bytes already appended to out are
    // dropped with it.
    if (!written)
      return Error(fmt::format("{} cannot be written in {}", describe(step.code_point), names_of(nls).written));
    i += step.used;
  }
  return out;
}

}  // namespace text_codec
}  // namespace zantho
