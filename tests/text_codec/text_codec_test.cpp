#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_codec/text_codec.hpp"

namespace zantho {
namespace {

using text_codec::decode;
using text_codec::encode;
using text_codec::encode_exact;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string utf8_of(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

struct DecodeCase {
  Nls nls;
  std::string input;
  std::string text;
  bool had_errors;
};

void check_decodes(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    auto d = decode(c.nls, c.input);
    EXPECT_EQ(d.text, c.text) << nls_name(c.nls) << " input of " << c.input.size() << " bytes";
    EXPECT_EQ(d.had_errors, c.had_errors) << nls_name(c.nls) << " text " << c.text;
  }
}

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(TextCodec, ByteOrderMarksOverrideTheEncoding) {
  check_decodes({
      {Nls::ShiftJIS, std::string("\xFF\xFE\x41\x00", 4), "A", false},
      {Nls::GBK, std::string("\xFE\xFF\x00\x41", 4), "A", false},
      {Nls::UTF8, "\xFF\xFE", "", false},
      {Nls::ShiftJIS, "\xEF\xBB\xBF\xE3\x81\x82", "\xE3\x81\x82", false},
      {Nls::UTF8, "\xEF\xBB\xBF", "", false},
      // Fewer than two bytes are never a mark; under Shift_JIS 0xFF alone is an error.
      {Nls::ShiftJIS, "\xFF", kFFFD, true},
      {Nls::UTF8, "\xFF", kFFFD, true},
      // A UTF-8 mark is only taken whole: EF BB alone is a GBK pair (U+9518).
      {Nls::GBK, "\xEF\xBB", "\xE9\x94\x98", false},
  });
}

TEST(TextCodec, Utf16DecodesPairsAndReplacesBrokenUnits) {
  check_decodes({
      {Nls::UTF8, std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80", false},
      {Nls::UTF8, std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\x42", 8), "\xF0\x9F\x98\x80" "B", false},
      // Lead surrogate followed by a plain unit: one error, the unit kept.
      {Nls::UTF8, std::string("\xFF\xFE\x00\xD8\x41\x00", 6), kFFFD + "A", true},
      // Lone trail surrogate, dangling byte, lead surrogate cut off by the end.
      {Nls::UTF8, std::string("\xFF\xFE\x00\xDC", 4), kFFFD, true},
      {Nls::UTF8, std::string("\xFF\xFE\x41\x00\x42", 5), "A" + kFFFD, true},
      {Nls::UTF8, std::string("\xFF\xFE\x00\xD8\x41", 5), kFFFD, true},
      {Nls::UTF8, std::string("\xFE\xFF\x30\x42", 4), "\xE3\x81\x82", false},
  });
}

TEST(TextCodec, Utf8ReplacesEachMalformedSequence) {
  check_decodes({
      {Nls::UTF8, "h\xC3\xA9llo", "h\xC3\xA9llo", false},
      {Nls::UTF8, "\xC3", kFFFD, true},
      {Nls::UTF8, "\xC3" "A", kFFFD + "A", true},
      // Overlong and surrogate forms: the lead fails at its first bad trail, the rest one by one.
      {Nls::UTF8, "\xE0\x80\x80", kFFFD + kFFFD + kFFFD, true},
      {Nls::UTF8, "\xED\xA0\x80", kFFFD + kFFFD + kFFFD, true},
      {Nls::UTF8, "\xC0\xAF", kFFFD + kFFFD, true},
      // A truncated four-byte sequence is one error.
      {Nls::UTF8, "\xF0\x9F\x98", kFFFD, true},
      {Nls::UTF8, "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD, true},
      {Nls::UTF8, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", false},
  });
}

TEST(TextCodec, ShiftJisDecodesKnownCharacters) {
  check_decodes({
      {Nls::ShiftJIS, "\x82\xA0\x88\x9F", "\xE3\x81\x82\xE4\xBA\x9C", false},  // あ亜
      {Nls::ShiftJIS, "\x5C\x7E\x80", "\\~\xC2\x80", false},                  // ASCII kept, 0x80 is U+0080
      {Nls::ShiftJIS, "\xA1\xDF", "\xEF\xBD\xA1\xEF\xBE\x9F", false},         // half-width katakana
      {Nls::ShiftJIS, "\x81\x5C", "\xE2\x80\x95", false},                     // U+2015
      {Nls::ShiftJIS, "\xED\x40", "\xE7\xBA\x8A", false},                     // NEC-selected IBM row: U+7E8A
      {Nls::ShiftJIS, "\xFA\x40", "\xE2\x85\xB0", false},                     // U+2170
      {Nls::ShiftJIS, "\xF0\x40", "\xEE\x80\x80", false},                     // user-defined: U+E000
      {Nls::ShiftJIS, "\xF9\xFC", "\xEE\x9D\x97", false},                     // last user-defined: U+E757
  });
}

TEST(TextCodec, ShiftJisInvalidSequences) {
  check_decodes({
      {Nls::ShiftJIS, "\xA0", kFFFD, true},
      {Nls::ShiftJIS, "\xFD\xFE\xFF", kFFFD + kFFFD + kFFFD, true},
      {Nls::ShiftJIS, "\x82", kFFFD, true},  // lead at the end
      // An ASCII trail survives the failed pair; a non-ASCII one is swallowed.
      {Nls::ShiftJIS, "\x82" "A", kFFFD + "A", true},
      {Nls::ShiftJIS, "\x82\xFD" "A", kFFFD + "A", true},
      {Nls::ShiftJIS, "\x85\x40", kFFFD + "@", true},  // unmapped pointer, ASCII trail kept
  });
}

TEST(TextCodec, GbkDecodesTwoAndFourByteSequences) {
  check_decodes({
      {Nls::GBK, "\xD6\xD0\xB0\xA1", "\xE4\xB8\xAD\xE5\x95\x8A", false},  // 中啊
      {Nls::GBK, "\x80", "\xE2\x82\xAC", false},
      {Nls::GBK, "\xA2\xE3", "\xE2\x82\xAC", false},
      {Nls::GBK, "\xA1\xA1", "\xE3\x80\x80", false},
      {Nls::GBK, "\xA8\xA6", "\xC3\xA9", false},
      {Nls::GBK, "\x81\x30\x81\x30", "\xC2\x80", false},
      {Nls::GBK, "\x84\x31\xA4\x39", "\xEF\xBF\xBF", false},
      {Nls::GBK, "\x81\x35\xF4\x37", "\xEE\x9F\x87", false},  // the one exception row: U+E7C7
      {Nls::GBK, "\x90\x30\x81\x30", "\xF0\x90\x80\x80", false},
      {Nls::GBK, "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF", false},
  });
}

TEST(TextCodec, GbkInvalidSequences) {
  check_decodes({
      {Nls::GBK, "\xFF", kFFFD, true},
      {Nls::GBK, "\x81", kFFFD, true},
      {Nls::GBK, "\x81\x30\x81", kFFFD, true},  // cut off: one error
      {Nls::GBK, "\x81\x7F", kFFFD + "\x7F", true},
      {Nls::GBK, "\x81\xFF" "A", kFFFD + "A", true},
      // A broken four-byte sequence gives back all but its first byte.
      {Nls::GBK, "\x81\x30" "A", kFFFD + "0A", true},
      {Nls::GBK, "\x81\x30\x81 ", kFFFD + "0" + kFFFD + " ", true},
      {Nls::GBK, "\x81\x30\x81" "A", kFFFD + "0\xE4\xB8\x84", true},
      // Pointers between the BMP and supplementary ranges, and past U+10FFFF.
      {Nls::GBK, "\x84\x31\xA5\x30", kFFFD, true},
      {Nls::GBK, "\xE3\x32\x9A\x36", kFFFD, true},
      {Nls::GBK, "\xFE\x39\xFE\x39", kFFFD, true},
  });
}

TEST(TextCodec, EncodesKnownCharacters) {
  struct Case {
    Nls nls;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {Nls::ShiftJIS, "A\xE3\x81\x82\xE4\xBA\x9C", "A\x82\xA0\x88\x9F"},
      {Nls::ShiftJIS, "\xC2\xA5\xE2\x80\xBE", "\x5C\x7E"},        // U+00A5, U+203E
      {Nls::ShiftJIS, "\xE2\x88\x92", "\x81\x7C"},                // U+2212 as U+FF0D
      {Nls::ShiftJIS, "\xEF\xBD\xA1\xEF\xBE\x9F", "\xA1\xDF"},    // half-width katakana
      {Nls::ShiftJIS, "\xC2\x80", "\x80"},
      // First pointer wins, and the NEC-selected IBM rows are skipped.
      {Nls::ShiftJIS, "\xE2\x89\x92", "\x81\xE0"},                // U+2252
      {Nls::ShiftJIS, "\xE7\xBA\x8A", "\xFA\x5C"},                // U+7E8A
      {Nls::ShiftJIS, "\xE2\x85\xB0", "\xFA\x40"},                // U+2170
      // The decoder's user-defined area has no encoding.
      {Nls::ShiftJIS, "\xEE\x80\x80", "&#57344;"},
      {Nls::ShiftJIS, "\xC3\xA9", "&#233;"},
      {Nls::ShiftJIS, "\xF0\x9F\x98\x80", "&#128512;"},
      {Nls::GBK, "\xE4\xB8\xAD\xE5\x95\x8A", "\xD6\xD0\xB0\xA1"},
      {Nls::GBK, "\xE2\x82\xAC", "\x80"},
      {Nls::GBK, "\xE3\x80\x80", "\xA1\xA1"},
      {Nls::GBK, "\xC3\xA9", "\xA8\xA6"},
      {Nls::GBK, "\xEE\x97\xA5", "&#58853;"},                   // U+E5E5
      {Nls::GBK, "\xC2\x80", "&#128;"},                         // four-byte only in gb18030
      {Nls::GBK, "\xF0\x9F\x98\x80", "&#128512;"},
      {Nls::UTF8, "\xEF\xBB\xBF" "a\xC3\xA9", "\xEF\xBB\xBF" "a\xC3\xA9"},
      // Broken UTF-8 handed to the encoder comes out as U+FFFD, never as stray bytes.
      {Nls::UTF8, "a\xFF", "a\xEF\xBF\xBD"},
      {Nls::ShiftJIS, "a\xFF", "a&#65533;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.nls, c.text), bytes(c.bytes)) << nls_name(c.nls) << " " << c.text;
  }
}

// The exact form gives encode()'s bytes, or names the first thing it would have
// had to replace: a character without bytes in the encoding, or bytes that are not UTF-8.
TEST(TextCodec, EncodeExactRefusesWhatEncodeWouldReplace) {
  struct Case {
    Nls nls;
    std::string text;
    std::string result;  // the bytes, or the message
    bool ok;
  };
  const Case cases[] = {
      {Nls::ShiftJIS, "A\xE3\x81\x82\xE4\xBA\x9C\xC2\xA5", "A\x82\xA0\x88\x9F\x5C", true},
      {Nls::GBK, "\xE4\xB8\xAD\xE2\x82\xAC", "\xD6\xD0\x80", true},
      {Nls::UTF8, "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80", "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80", true},
      {Nls::ShiftJIS, "", "", true},
      {Nls::ShiftJIS, "price \xE2\x82\xAC", "'\xE2\x82\xAC' (U+20AC) cannot be written in Shift_JIS", false},
      {Nls::ShiftJIS, "\xEE\x80\x80", "'\xEE\x80\x80' (U+E000) cannot be written in Shift_JIS", false},
      {Nls::ShiftJIS, "\xC2\x85", "U+0085 cannot be written in Shift_JIS", false},
      {Nls::GBK, "\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80' (U+1F600) cannot be written in GBK", false},
      {Nls::GBK, "\xEE\x97\xA5", "'\xEE\x97\xA5' (U+E5E5) cannot be written in GBK", false},
      {Nls::GBK, "\xC2\x80", "U+0080 cannot be written in GBK", false},
      // The first offender is named, whichever kind it is.
      {Nls::ShiftJIS, "a\xFF\xE2\x82\xAC", "byte 0xFF is not valid UTF-8", false},
      {Nls::ShiftJIS, "\xE2\x82\xAC\xFF", "'\xE2\x82\xAC' (U+20AC) cannot be written in Shift_JIS", false},
      {Nls::UTF8, "a\xFF", "byte 0xFF is not valid UTF-8", false},
      {Nls::UTF8, "\xE3\x81", "bytes 0xE3 0x81 are not valid UTF-8", false},
      {Nls::GBK, "\xE3\x81z", "bytes 0xE3 0x81 are not valid UTF-8", false},
      {Nls::UTF8, "\xED\xA0\x80", "byte 0xED is not valid UTF-8", false},  // a surrogate
      {Nls::UTF8, "\x80", "byte 0x80 is not valid UTF-8", false},
  };
  for (const auto& c : cases) {
    auto r = encode_exact(c.nls, c.text);
    EXPECT_EQ(r.ok(), c.ok) << nls_name(c.nls) << " " << c.text;
    if (r.ok() != c.ok) continue;
    if (c.ok) {
      EXPECT_EQ(*r, bytes(c.result)) << nls_name(c.nls) << " " << c.text;
      EXPECT_EQ(*r, encode(c.nls, c.text)) << nls_name(c.nls) << " " << c.text;
    } else {
      EXPECT_EQ(r.error().to_string(), c.result);
    }
  }
}

// Every mapped byte pair decodes to a character that encodes back to bytes decoding
// to that same character; every BMP character either round-trips or becomes "&#N;",
// and the exact form refuses just those.
void check_round_trips(Nls nls, uint8_t lead_lo, uint8_t lead_hi) {
  size_t mapped = 0;
  for (int lead = lead_lo; lead <= lead_hi; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string pair{char(lead), char(trail)};
      auto d = decode(nls, pair);
      if (d.had_errors) continue;
      ++mapped;
      auto back = encode(nls, d.text);
      if (back.size() > 0 && back[0] == '&') continue;  // user-defined area: decode only
      auto again = decode(nls, std::string(back.begin(), back.end()));
      ASSERT_EQ(again.text, d.text) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GT(mapped, 7000u);
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // Shift_JIS folds these three: U+00A5 and U+203E onto ASCII, U+2212 onto U+FF0D.
    if (nls == Nls::ShiftJIS && (cp == 0xA5 || cp == 0x203E || cp == 0x2212)) continue;
    std::string text = utf8_of(cp);
    auto enc = encode(nls, text);
    std::string encoded(enc.begin(), enc.end());
    const bool replaced = encoded == "&#" + std::to_string(uint32_t(cp)) + ";";
    auto exact = encode_exact(nls, text);
    ASSERT_EQ(exact.ok(), !replaced) << std::hex << uint32_t(cp);
    if (replaced) continue;
    ASSERT_EQ(*exact, enc) << std::hex << uint32_t(cp);
    ASSERT_EQ(decode(nls, encoded).text, text) << std::hex << uint32_t(cp);
  }
}

TEST(TextCodec, ShiftJisRoundTrips) { check_round_trips(Nls::ShiftJIS, 0x81, 0xFC); }
TEST(TextCodec, GbkRoundTrips) { check_round_trips(Nls::GBK, 0x81, 0xFE); }

TEST(TextCodec, GbkDecodesEverySupplementaryCharacter) {
  // The four-byte form covers U+10000..U+10FFFF linearly from 90 30 81 30.
  for (char32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x1111) {
    uint32_t p = cp - 0x10000 + 189000;
    std::string seq{char(p / 12600 + 0x81), char(p / 1260 % 10 + 0x30), char(p / 10 % 126 + 0x81),
                    char(p % 10 + 0x30)};
    auto d = decode(Nls::GBK, seq);
    EXPECT_FALSE(d.had_errors);
    EXPECT_EQ(d.text, utf8_of(cp));
  }
}

TEST(NlsName, AcceptsTheKnownNamesInAnyAsciiCase) {
  struct Case {
    const char* name;
    Nls nls;
  };
  for (auto [name, nls] : {Case{"SJIS", Nls::ShiftJIS}, Case{"Shift_JIS", Nls::ShiftJIS},
                           Case{"shift-jis", Nls::ShiftJIS}, Case{"ShiftJIS", Nls::ShiftJIS},
                           Case{"GB2312", Nls::GBK}, Case{"gb18030", Nls::GBK}, Case{"gbk", Nls::GBK},
                           Case{"UTF-8", Nls::UTF8}, Case{"utf8", Nls::UTF8}}) {
    auto r = nls_from_str(name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(*r, nls) << name;
  }
  for (const char* bad : {" sjis", "utf16", "", "sjis "}) {
    auto r = nls_from_str(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().to_string(), std::string("unknown NLS '") + bad + "', valid values: sjis, gbk, utf8");
  }
  EXPECT_EQ(nls_name(Nls::ShiftJIS), "ShiftJIS");
  EXPECT_EQ(nls_name(Nls::GBK), "GBK");
  EXPECT_EQ(nls_name(Nls::UTF8), "UTF8");
}

}  // namespace
}  // namespace zantho
