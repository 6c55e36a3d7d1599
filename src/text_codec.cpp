// Interim codec: UTF-8 and byte-order marks; Shift_JIS and GBK pass bytes through
// as Latin-1 until the generated WHATWG tables replace this file.
#include "text_codec.hpp"

#include <algorithm>
#include <cctype>

namespace zantho {

std::string_view nls_name(Nls nls) {
  // Any value outside the three named cases also reports "UTF8".
  switch (nls) {
    case Nls::ShiftJIS: return "ShiftJIS";
    case Nls::GBK: return "GBK";
    case Nls::UTF8: return "UTF8";
  }
  return "UTF8";
}

Result<Nls> nls_from_str(std::string_view name) {
  std::string lower(name);
  // Matching ignores case: "Shift-JIS" and "SJIS" both give ShiftJIS.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "sjis" || lower == "shiftjis" || lower == "shift_jis" || lower == "shift-jis") return Nls::ShiftJIS;
  if (lower == "gbk" || lower == "gb2312" || lower == "gb18030") return Nls::GBK;
  if (lower == "utf8" || lower == "utf-8") return Nls::UTF8;
  return Error("unknown NLS '" + std::string(name) + "', valid values: sjis, gbk, utf8");
}

namespace text_codec {
namespace {
// Picks 1 to 4 bytes by the code point's range: U+00E9 gives C3 A9.
void put_utf8(std::string& out, uint32_t cp) {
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

Decoded decode_utf8(std::span<const uint8_t> b) {
  Decoded d;
  size_t i = 0;
  while (i < b.size()) {
    uint8_t c = b[i];
    // The length comes from the lead byte's high bits; a continuation byte or 0xF8 and above gives
    // 0.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool good = len > 0 && i + len <= b.size();
    for (int k = 1; good && k < len; ++k) good = (b[i + k] & 0xC0) == 0x80;
    // Each bad position yields one U+FFFD and advances by a single byte, so decoding
    // resynchronizes at the next byte.
    if (!good) {
      put_utf8(d.text, 0xFFFD);
      d.had_errors = true;
      ++i;
      continue;
    }
    d.text.append(reinterpret_cast<const char*>(&b[i]), size_t(len));
    i += size_t(len);
  }
  return d;
}
}  // namespace

Decoded decode(Nls nls, std::span<const uint8_t> bytes) {
  // A UTF-8 byte-order mark wins over nls and is stripped.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return decode_utf8(bytes.subspan(3));
  if (nls == Nls::UTF8) return decode_utf8(bytes);
  Decoded d;
  // Other encodings map each byte to the code point of the same value.
  for (uint8_t c : bytes) put_utf8(d.text, c);
  return d;
}

// nls is ignored; the UTF-8 bytes come back unchanged.
std::vector<uint8_t> encode(Nls, std::string_view utf8) {
  return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace text_codec
}  // namespace zantho
