/*
 * Checks that the input script parser turns "key" lines into key events with screen key codes, and
 * rejects malformed key lines with an error naming the line.
 */
#include <gtest/gtest.h>

#include "input_script.hpp"

namespace zantho::test {
namespace {

using player::InputEvent;

TEST(InputScript, KeyLinesNameTheScreenKeys) {
  auto events = player::parse_input_script("5 key enter\n3 key esc # cancel\n7 key up\n7 key down\n8 key left\n9 key right\n");
  ASSERT_TRUE(events.ok()) << events.error().to_string();
  ASSERT_EQ(events->size(), 6u);
  // Events come back ordered by frame (frame 3 before 5), while two keys on frame 7 keep their
  // file order; enter to right map to codes 0 to 5.
  const std::pair<uint64_t, int32_t> expected[] = {{3, 1}, {5, 0}, {7, 2}, {7, 3}, {8, 4}, {9, 5}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ((*events)[i].kind, InputEvent::Kind::Key);
    EXPECT_EQ((*events)[i].frame, expected[i].first);
    EXPECT_EQ((*events)[i].key, expected[i].second);
  }
  // A missing key name, an unknown name or a trailing word each fail the parse.
  for (const char* bad : {"1 key\n", "1 key space\n", "1 key enter now\n"}) {
    auto parsed = player::parse_input_script(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    if (!parsed.ok()) {
      EXPECT_NE(parsed.error().to_string().find("input line 1"), std::string::npos) << bad;
    }
  }
}

}  // namespace
}  // namespace zantho::test
