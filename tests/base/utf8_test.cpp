#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zantho {
namespace {

TEST(Utf8Escape, ShowsTheBytesThatAreNotUtf8AndKeepsTheRest) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"\xFF\xFE", "\\xff\\xfe"},                  // a UTF-16LE byte-order mark is no text
      {"\xFE\xFF", "\\xfe\\xff"},                  // nor the big-endian one
      {"\xFF\xFEgame", "\\xff\\xfegame"},          // and what follows it is not read as UTF-16
      {"\xEF\xBB\xBFgame", "\xEF\xBB\xBFgame"},    // U+FEFF is valid UTF-8 and stays in the name
      {"ab\x80" "cd", "ab\\x80cd"},                // a lone continuation byte in the middle
      {"\x83\x51\x81\x5B\x83\x80", "\\x83Q\\x81[\\x83\\x80"},  // Shift_JIS: the ASCII bytes stay
      {"\xE3\x81" "x", "\\xe3\\x81x"},             // a sequence cut short, byte by byte
      {"\xE3\x81\x82\xC0\xAF", "\xE3\x81\x82\\xc0\\xaf"},  // valid あ, then an overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},         // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},    // a four-byte character
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string shown = utf8::escape_invalid(c.bytes);
    EXPECT_EQ(shown, c.shown) << c.shown;
    EXPECT_TRUE(utf8::is_valid(shown)) << c.shown;
  }
}

}  // namespace
}  // namespace zantho
