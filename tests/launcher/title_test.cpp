#include <gtest/gtest.h>

#include "launcher_test_util.hpp"
#include "text_score.hpp"
#include "title_probe.hpp"

namespace zantho::launcher {
namespace {

using test::encoded;
using test::scriptWithTitle;
using test::scriptWithTitleBytes;

TEST(ScoreText, CountsGraphemeClusters) {
  const struct {
    const char* text;
    int64_t score;
  } cases[] = {
      {"ABC", 6},
      {"A B", 4},
      {"\xE3\x81\x82", 3},              // hiragana a
      {"\xC3\xA9", 1},                  // precomposed e acute
      {"e\xCC\x81", 2},                 // e and a combining acute: one character, two code points
      {"\xEF\xBF\xBD", -10},            // U+FFFD
      {"A\xEF\xBF\xBD" "B", -6},
      {"\r\n", 0},                      // CR LF is one white-space character
      {"\t-", 1},
      {"\xE6\xBC\xA2\xE5\xAD\x97", 6},  // two unified ideographs
      {"\xEF\xBD\xB1", 1},              // a half-width katakana lies outside the kana block
      {"\xE3\x80\x82\xEF\xBC\x81", 6},  // an ideographic full stop and a full-width "!"
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(scoreText(c.text), c.score) << c.text;
}

TEST(DecodeTitleGuess, KeepsTheMostPlausibleDecoding) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<std::string> title;
  } cases[] = {
      {"shift_jis kana", encoded(Nls::ShiftJIS, "ひぐらしのなく頃に"), "ひぐらしのなく頃に"},
      {"gbk hanzi", encoded(Nls::GBK, "测试游戏"), "测试游戏"},
      {"gbk title with latin", encoded(Nls::GBK, "恋爱游戏 2"), "恋爱游戏 2"},
      // Equal everywhere: the Shift_JIS decoding stays.
      {"ascii tie", encoded(Nls::ShiftJIS, "Game 1"), "Game 1"},
      {"trimmed", encoded(Nls::ShiftJIS, " タイトル \n"), "タイトル"},
      {"only spaces", encoded(Nls::ShiftJIS, "   "), std::nullopt},
      {"no bytes", {}, std::nullopt},
      // A lead byte with nothing after it is malformed in both encodings.
      {"malformed in both", {0x41, 0x81}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeTitleGuess(c.bytes), c.title) << c.name;
}

TEST(DecodeTitleGuess, EqualScoresKeepShiftJis) {
  // Three katakana in Shift_JIS are three ideographs in GBK: 9 points each way.
  const std::vector<uint8_t> bytes = encoded(Nls::ShiftJIS, "テスト");
  const std::string as_gbk = text_codec::decode(Nls::GBK, bytes).text;
  ASSERT_EQ(scoreText(as_gbk), scoreText("テスト"));
  EXPECT_EQ(decodeTitleGuess(bytes), "テスト");
}

TEST(DecodeTitleGuess, EachEncodingKeepsItsOwnTitles) {
  const struct {
    Nls nls;
    const char* title;
  } cases[] = {
      {Nls::ShiftJIS, "さらに続きます。"},
      {Nls::ShiftJIS, "約束の夏、まほろばの冬"},
      {Nls::ShiftJIS, "「ひぐらし」"},
      {Nls::ShiftJIS, "君と。"},
      {Nls::ShiftJIS, "空"},
      {Nls::ShiftJIS, "ＳＯＳ"},
      {Nls::ShiftJIS, "ＡＢＣ 2"},
      {Nls::ShiftJIS, "Summer Days ～夏の記憶～"},
      {Nls::ShiftJIS, "マブラヴ！"},
      {Nls::ShiftJIS, "ときめき Vol.2！？"},
      {Nls::ShiftJIS, "ひなた　の夏休み"},
      {Nls::GBK, "星辰之约"},
      {Nls::GBK, "恋爱游戏。"},
      {Nls::GBK, "你好，世界！"},
      {Nls::GBK, "《樱花》"},
      {Nls::GBK, "雪"},
      {Nls::GBK, "最终章：再会"},
      {Nls::GBK, "Love Story 2：约定"},
      {Nls::GBK, "夏日 Ver.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeTitleGuess(encoded(c.nls, c.title)), c.title) << c.title;
}

TEST(TitleProbe, ReadsTheHeaderTitleAndRefusesWhatLiesOutsideTheFile) {
  test::TempDir dir;
  std::string good = scriptWithTitle(Nls::ShiftJIS, "ゲーム");
  std::string offset_at_end = good;
  const uint32_t len = static_cast<uint32_t>(good.size());
  for (int i = 0; i < 4; ++i) offset_at_end[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  std::string length_past_end = scriptWithTitleBytes({'A', 'B'});
  length_past_end.resize(length_past_end.size() - 4);       // drop the bytes after the title
  length_past_end[4 + 8 + 10] = static_cast<char>(3);        // one byte more than is there
  std::string fields_cut = good.substr(0, 4 + 8 + 7);        // the header stops inside its counts
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> title;
  } cases[] = {
      {"shift_jis", good, "ゲーム"},
      {"gbk", scriptWithTitle(Nls::GBK, "测试游戏"), "测试游戏"},
      {"title runs to the end", length_past_end.substr(0, length_past_end.size()), std::nullopt},
      {"title ends at the end", scriptWithTitleBytes({'A', 'B'}).substr(0, 4 + 8 + 11 + 2), "AB"},
      {"header offset equals length", offset_at_end, std::nullopt},
      {"header fields cut", fields_cut, std::nullopt},
      {"zero length", scriptWithTitleBytes({}), std::nullopt},
      {"begins with zero", scriptWithTitleBytes({0, 'A', 'B'}), std::nullopt},
      {"cut at zero", scriptWithTitleBytes({'A', 'B', 0, 'C'}), "AB"},
      {"three bytes", std::string("\x01\0\0", 3), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto path = dir.path() / "game.hcb";
    test::writeFile(path, c.bytes);
    EXPECT_EQ(probeTitleFromHcb(path), c.title) << c.name;
  }
  EXPECT_EQ(probeTitleFromHcb(dir.path() / "missing.hcb"), std::nullopt);
  EXPECT_EQ(probeTitleFromHcb(dir.path()), std::nullopt);  // a folder
}

TEST(TitleProbe, SaysWhyAScriptCannotBeUsed) {
  test::TempDir dir;
  const auto path = dir.path() / "game.hcb";
  test::writeFile(path, scriptWithTitleBytes({}));
  EXPECT_EQ(probeScript(path).problem, "");  // no title is no fault
  EXPECT_EQ(probeScript(path).title, std::nullopt);
  EXPECT_NE(probeScript(dir.path() / "missing.hcb").problem.find("cannot open missing.hcb"), std::string::npos);
  // A folder opens but cannot be read.
  std::filesystem::create_directory(dir.path() / "dir.hcb");
  EXPECT_NE(probeScript(dir.path() / "dir.hcb").problem.find("cannot read dir.hcb"), std::string::npos);
}

TEST(TitleProbe, ReadersStopAtTheEndOfTheFile) {
  ScriptBytes b{6, 2, {0x11, 0x22, 0x33, 0x44, 0x55}};  // window longer than the file's last bytes
  EXPECT_EQ(b.readU8(2), 0x11);
  EXPECT_EQ(b.readU16LE(2), 0x2211);
  EXPECT_EQ(b.readU32LE(2), 0x44332211u);
  EXPECT_EQ(b.readU32LE(3), std::nullopt);  // would reach offset 6
  EXPECT_EQ(b.readU16LE(5), std::nullopt);
  EXPECT_EQ(b.readU8(1), std::nullopt);     // before the window
  EXPECT_EQ(b.readU8(UINT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace zantho::launcher
