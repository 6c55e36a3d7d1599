/*
 * Table-driven tests of tokenize_content_text(text, special, ruby, wait), which turns UTF-8
 * content text into FontItems: characters, ruby groups, special units and waits. A mode argument
 * of 0 leaves that markup as plain characters. A group that does not close properly also falls
 * back to its literal characters, and scanning resumes right after its opener. Each Case names
 * itself, so failures and test names read by case.
 */
#include <gtest/gtest.h>

#include "text/markup.hpp"

namespace zantho {
namespace {

using Items = std::vector<FontItem>;

// Short constructors keep the expected item lists compact.
FontItem C(char32_t c) { return FontItemChar{c}; }
FontItem Ruby(std::u32string r, std::u32string b) { return FontItemRuby{std::move(r), std::move(b)}; }
FontItem Sp(std::string s) { return FontItemSpecial{std::move(s)}; }
FontItem W(int32_t v) { return FontItemWait{v}; }

// One FontItemChar per code point of s.
Items chars(std::u32string_view s) {
  Items out;
  for (char32_t c : s) out.push_back(C(c));
  return out;
}

struct Case {
  const char* name;
  std::string text;
  uint8_t special, ruby, wait;
  Items expected;
};

// GoogleTest prints a failing parameter through PrintTo, here as the case name only.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MarkupTest : public ::testing::TestWithParam<Case> {};

TEST_P(MarkupTest, Tokenizes) {
  const Case& c = GetParam();
  EXPECT_EQ(tokenize_content_text(c.text, c.special, c.ruby, c.wait), c.expected) << c.name;
}

// Wait digits are multiplied by 100 ({5} gives 500). A product above 2147483647 saturates
// ({21474837} gives 2147483647), {21474836} gives 2147483600 exactly, and zero, empty or a number
// too long to read ({99999999999}) gives -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupTest,
    ::testing::Values(
        Case{"ruby_mode2", "[かん|漢]字", 0, 2, 0, {Ruby(U"かん", U"漢"), C(U'字')}},
        Case{"ruby_mode1_keeps_base", "[かん|漢]字", 0, 1, 0, {C(U'漢'), C(U'字')}},
        Case{"ruby_mode0_plain", "[かん|漢]字", 0, 0, 0, chars(U"[かん|漢]字")},
        Case{"ruby_any_other_mode_is_ruby", "[a|b]", 0, 200, 0, {Ruby(U"a", U"b")}},
        Case{"close_before_bar", "[a]b|c]", 0, 2, 0, chars(U"[a]b|c]")},
        Case{"unclosed_ruby", "[ab|cd", 0, 2, 0, chars(U"[ab|cd")},
        Case{"empty_ruby_text", "[|x]", 0, 2, 0, {Ruby(U"", U"x")}},
        Case{"empty_base_mode1", "[x|]", 0, 1, 0, {}},
        Case{"base_may_hold_bar_and_bracket", "[r|a|[b]", 0, 2, 0, {Ruby(U"r", U"a|[b")}},
        Case{"ruby_may_hold_open_bracket", "[[r|b]", 0, 2, 0, {Ruby(U"[r", U"b")}},
        Case{"failed_group_rescans", "[a]x[b|c]", 0, 2, 0, {C(U'['), C(U'a'), C(U']'), C(U'x'), Ruby(U"b", U"c")}},
        Case{"wait_digits", "{5}", 0, 0, 2, {W(500)}},
        Case{"wait_click", "{}", 0, 0, 2, {W(-1)}},
        Case{"wait_zero", "{0}", 0, 0, 2, {W(-1)}},
        Case{"wait_zeros", "{000}", 0, 0, 2, {W(-1)}},
        Case{"wait_product_saturates", "{2147483647}", 0, 0, 2, {W(2147483647)}},
        Case{"wait_product_saturates_small", "{21474837}", 0, 0, 2, {W(2147483647)}},
        Case{"wait_largest_exact", "{21474836}", 0, 0, 2, {W(2147483600)}},
        Case{"wait_does_not_fit", "{99999999999}", 0, 0, 2, {W(-1)}},
        Case{"wait_unclosed", "{5", 0, 0, 2, chars(U"{5")},
        Case{"wait_letter", "{5a}", 0, 0, 2, chars(U"{5a}")},
        Case{"wait_mode1_vanishes", "a{5}{}b", 0, 0, 1, chars(U"ab")},
        Case{"wait_mode3_acts_as_1", "{5}", 0, 0, 3, {}},
        Case{"wait_mode0_plain", "{5}{}", 0, 0, 0, chars(U"{5}{}")},
        Case{"special_empty", "<>", 1, 0, 0, {Sp("")}},
        Case{"special_text", "<外字>a", 1, 0, 0, {Sp("外字"), C(U'a')}},
        Case{"special_spans_line_feed", "<a\nb>", 1, 0, 0, {Sp("a\nb")}},
        Case{"special_unclosed", "<ab", 1, 0, 0, chars(U"<ab")},
        Case{"special_mode0_plain", "<a>", 0, 0, 0, chars(U"<a>")},
        Case{"lone_openers_last", "[", 1, 2, 2, chars(U"[")},
        Case{"lone_brace_last", "{", 1, 2, 2, chars(U"{")},
        Case{"lone_angle_last", "<", 1, 2, 2, chars(U"<")},
        Case{"line_feed_and_cr", "a\r\nb", 1, 2, 2, chars(U"a\r\nb")},
        Case{"mixed", "<k>[r|b]{1}x", 1, 2, 2, {Sp("k"), Ruby(U"r", U"b"), W(100), C(U'x')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkupTest, MalformedUtf8BecomesReplacementCharacters) {
  // The stray 0xFF byte cannot start a UTF-8 sequence, so it becomes U+FFFD while the preceding
  // 'a' is kept.
  EXPECT_EQ(tokenize_content_text("a\xFF", 1, 2, 2), (Items{C(U'a'), C(0xFFFD)}));
}

}  // namespace
}  // namespace zantho
