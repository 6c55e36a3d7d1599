/*
 * Checks the card text helpers that flatten text to one line, shorten it with an ellipsis to fit a
 * width, and wrap it into lines. Each helper takes a width function as a parameter, and these
 * tests pass one that counts code points, so every width is a whole number of characters.
 */
#include "card_text.hpp"

#include <gtest/gtest.h>

#include "text_codec/unicode.hpp"

namespace zantho::launcher {
namespace {

// One unit per character, as a fixed-width font.
float characters(std::string_view text) { return static_cast<float>(text_codec::code_points(text).size()); }

// A run of line breaks, tabs and control characters collapses into exactly one space, so a CR LF
// pair followed by a tab still gives a single space, and empty text stays empty.
TEST(CardText, OneLineTurnsLineBreaksIntoOneSpace) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Title", "Title"},
      {"First\nSecond", "First Second"},
      {"A\r\n\tB", "A B"},
      {"夏\u2028冬", "夏 冬"},
      {"a\x7f\xc2\x85z", "a z"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.text), c.line) << c.text;
}

// The ellipsis counts toward the width: at width 8, "Longer " plus the ellipsis would fit, but the
// trailing space is dropped, giving seven units; at width 1 or 0 only the ellipsis is left, even
// where it is wider than the width.
TEST(CardText, FitWithEllipsisCutsWholeCharacters) {
  const struct {
    const char* text;
    float width;
    const char* fitted;
  } cases[] = {
      {"Short", 5, "Short"},
      {"Longer title", 8, "Longer\u2026"},  // the space before the cut goes
      {"さらに続きます。", 5, "さらに続\u2026"},
      {"Abc", 1, "\u2026"},
      {"Abc", 0, "\u2026"},
  };
  for (const auto& c : cases) {
    const std::string fitted = fitWithEllipsis(c.text, c.width, characters);
    EXPECT_EQ(fitted, c.fitted) << c.text;
    // Cutting between whole code points keeps multibyte text valid UTF-8.
    EXPECT_TRUE(text_codec::is_valid_utf8(fitted));
  }
}

TEST(CardText, WrapBreaksAtSpacesAndPathSeparatorsNeverInsideAName) {
  using Lines = std::vector<std::string_view>;
  const struct {
    const char* text;
    float width;
    Lines lines;
  } cases[] = {
      {"settings could not be read", 12, {"settings", "could not be", "read"}},
      // A path breaks after a separator, and a name with a dot stays whole.
      {"The file /home/user/.config/zantho-launcher/settings.json could not be read", 30,
       {"The file /home/user/.config/", "zantho-launcher/settings.json", "could not be read"}},
      {"/a/settings.json", 13, {"/a/", "settings.json"}},
      // A word wider than the line is cut between characters.
      {"abcdefgh ij", 3, {"abc", "def", "gh", "ij"}},
      {"一二三四五", 2, {"一二", "三四", "五"}},
      {"one\n\ntwo", 20, {"one", "", "two"}},
      {"", 10, {}},
  };
  // Every line must measure no more than the width; a break after a separator keeps the separator
  // on the earlier line, a blank line between two breaks stays as an empty line, and empty text
  // gives no lines at all.
  for (const auto& c : cases) {
    const Lines lines = wrapText(c.text, c.width, characters);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (std::string_view line : lines) EXPECT_LE(characters(line), c.width) << line;
  }
}

}  // namespace
}  // namespace zantho::launcher
