/*
 * Tests parse_input_script, which turns the text of an input script into InputEvents sorted by
 * frame, or into an error naming the line and the fault. Comments, blank lines and a leading
 * byte-order mark are ignored. Other tests check that input_script_help is built from the
 * input_line_forms table the parser reads, and that key lines give key codes.
 */
#include <gtest/gtest.h>

#include "input_script.hpp"

namespace zantho::player {
namespace {

using Kind = InputEvent::Kind;

// Lines are given out of frame order (30, 5, 5, 7, 6), and each form appears at least once.
TEST(InputScript, ReadsEveryFormSortedByFrame) {
  auto events = parse_input_script(
      "# a comment line\n"
      "30 wheel -2 10 20   # trailing comment\n"
      "5 touch began 1.5 2\n"
      "5 touch 1 3 4\n"
      "\n"
      "7 click 8 9\n"
      "6 right ended 11 12\n");
  ASSERT_TRUE(events.ok()) << events.error().to_string();
  struct Want {
    uint64_t frame;
    Kind kind;
    int32_t phase, delta;
    double x, y;
  };
  // "7 click 8 9" gives two touches, phase 0 at frame 7 and phase 2 at frame 8. "5 touch 1 3 4"
  // takes its phase as the number 1. The two frame-5 touches keep their file order after sorting.
  const Want want[] = {
      {5, Kind::Touch, 0, 0, 1.5, 2}, {5, Kind::Touch, 1, 0, 3, 4},   {6, Kind::RightButton, 2, 0, 11, 12},
      {7, Kind::Touch, 0, 0, 8, 9},   {8, Kind::Touch, 2, 0, 8, 9},   {30, Kind::Wheel, 0, -2, 10, 20},
  };
  ASSERT_EQ(events->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const InputEvent& e = (*events)[i];
    EXPECT_EQ(e.frame, want[i].frame) << i;
    EXPECT_EQ(e.kind, want[i].kind) << i;
    EXPECT_EQ(e.phase, want[i].phase) << i;
    EXPECT_EQ(e.delta, want[i].delta) << i;
    EXPECT_EQ(e.x, want[i].x) << i;
    EXPECT_EQ(e.y, want[i].y) << i;
  }
}

TEST(InputScript, BadLinesNameTheLineAndTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {"1 touch began 1 2\nx touch began 1 2\n", "input line 2: bad frame number 'x'"},
      {"3a click 1 2\n", "input line 1: bad frame number '3a'"},
      // Frames count from 1; a sign is not taken (it used to wrap to a huge frame).
      {"0 click 5 5\n", "input line 1: bad frame number '0'"},
      {"-1 click 5 5\n", "input line 1: bad frame number '-1'"},
      {"+1 click 5 5\n", "input line 1: bad frame number '+1'"},
      {"99999999999999999999 click 5 5\n", "input line 1: bad frame number '99999999999999999999'"},
      {"1 swipe 1 2\n", "input line 1: unknown event 'swipe'"},
      {"1 touch sideways 1 2\n", "input line 1: unknown phase 'sideways'"},
      {"1 click 1\n", "input line 1: expected y"},
      {"1 wheel 1 2\n", "input line 1: expected y"},
      {"1 click 1 2 3\n", "input line 1: unexpected '3'"},
      // The value that cannot be read is named as it stands.
      {"1 wheel 1.5 5 5\n", "input line 1: bad delta '1.5'"},
      {"1 wheel 99999999999 5 5\n", "input line 1: bad delta '99999999999'"},
      {"1 click 5x 5\n", "input line 1: bad x '5x'"},
      {"1 touch began 5 nan\n", "input line 1: bad y 'nan'"},
      {"1 right ended 5 inf\n", "input line 1: bad y 'inf'"},
      // A byte-order mark is skipped only at the start of the file.
      {"1 key enter\n\xEF\xBB\xBF" "2 key enter\n", "input line 2: bad frame number '\xEF\xBB\xBF" "2'"},
  };
  for (const auto& [text, message] : cases) {
    auto events = parse_input_script(text);
    ASSERT_FALSE(events.ok()) << text;
    EXPECT_EQ(events.error().to_string(), message) << text;
  }
}

// Editors on some systems start a UTF-8 file with a byte-order mark.
TEST(InputScript, AByteOrderMarkAtTheStartIsSkipped) {
  // The mark before the first line does not count against its frame number 1355.
  auto events = parse_input_script("\xEF\xBB\xBF" "1355 key left\n1356 key enter\n");
  ASSERT_TRUE(events.ok()) << events.error().to_string();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].frame, 1355u);
  EXPECT_EQ((*events)[1].frame, 1356u);
}

// The help is made from the table the parser reads: each documented form, filled
// in with sample operands, parses.
TEST(InputScript, EveryDocumentedFormParses) {
  const std::string help = input_script_help();
  for (const InputLineForm& form : input_line_forms()) {
    EXPECT_NE(help.find("FRAME " + std::string(form.word) + " " + std::string(form.operands)), std::string::npos)
        << form.word;
    std::string line = "1 " + std::string(form.word);
    std::string ops(form.operands);
    // Splits the operands on single spaces. Setting start to end + 1 past the last word ends the
    // loop.
    for (size_t start = 0; start < ops.size();) {
      size_t end = ops.find(' ', start);
      if (end == std::string::npos) end = ops.size();
      std::string word = ops.substr(start, end - start);
      if (const size_t bar = word.find('|'); bar != std::string::npos) word.resize(bar);  // the first choice
      // Placeholders become 3, and other words are kept literally. For example
      // "began|moved|ended|cancelled X Y" after touch becomes "1 touch began 3 3".
      line += " " + (word == "X" || word == "Y" || word == "DELTA" ? std::string("3") : word);
      start = end + 1;
    }
    auto events = parse_input_script(line + "\n");
    EXPECT_TRUE(events.ok()) << line << ": " << (events.ok() ? "" : events.error().to_string());
  }
}

TEST(InputScript, KeyLinesNameTheScreenKeys) {
  auto events = parse_input_script("5 key enter\n3 key esc # cancel\n7 key up\n7 key down\n8 key left\n9 key right\n");
  ASSERT_TRUE(events.ok()) << events.error().to_string();
  ASSERT_EQ(events->size(), 6u);
  // The key codes are enter 0, esc 1, up 2, down 3, left 4 and right 5. The order is by frame, so
  // "3 key esc" comes first, and its trailing comment is ignored.
  const std::pair<uint64_t, int32_t> expected[] = {{3, 1}, {5, 0}, {7, 2}, {7, 3}, {8, 4}, {9, 5}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ((*events)[i].kind, InputEvent::Kind::Key);
    EXPECT_EQ((*events)[i].frame, expected[i].first);
    EXPECT_EQ((*events)[i].key, expected[i].second);
  }
  // A missing key name, an unknown key and an extra word all fail. Only the line number in the
  // message is checked, not its wording.
  for (const char* bad : {"1 key\n", "1 key space\n", "1 key enter now\n"}) {
    auto parsed = parse_input_script(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    if (!parsed.ok()) {
      EXPECT_NE(parsed.error().to_string().find("input line 1"), std::string::npos) << bad;
    }
  }
}

}  // namespace
}  // namespace zantho::player
