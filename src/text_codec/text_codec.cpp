// Dispatch of the game's text encoding: byte-order marks first, then the codec of the Nls.
#include "text_codec/text_codec.hpp"

#include <algorithm>

#include "text_codec/gbk.hpp"
#include "text_codec/shift_jis.hpp"
#include "text_codec/unicode.hpp"

namespace zantho {

std::string_view nls_name(Nls nls) {
  switch (nls) {
    case Nls::ShiftJIS: return "ShiftJIS";
    case Nls::GBK: return "GBK";
    case Nls::UTF8: return "UTF8";
  }
  return "UTF8";
}

Result<Nls> nls_from_str(std::string_view name) {
  // ASCII-only lower-casing, no trimming: " sjis" is refused.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  if (lower == "sjis" || lower == "shiftjis" || lower == "shift_jis" || lower == "shift-jis") return Nls::ShiftJIS;
  if (lower == "gbk" || lower == "gb2312" || lower == "gb18030") return Nls::GBK;
  if (lower == "utf8" || lower == "utf-8") return Nls::UTF8;
  return Error("unknown NLS '" + std::string(name) + "', valid values: sjis, gbk, utf8");
}

namespace text_codec {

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
    decode_utf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()), clean);
    out.assign(clean.text.begin(), clean.text.end());
    return out;
  }
  std::u32string text = code_points(utf8);
  out.reserve(text.size() * 2);
  if (nls == Nls::ShiftJIS) {
    encode_shift_jis(text, out);
  } else {
    encode_gbk(text, out);
  }
  return out;
}

}  // namespace text_codec
}  // namespace zantho
