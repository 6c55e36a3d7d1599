/*
 * Tests the game entry model. The stored encoding name is normalised to one of three options, and
 * each option has a raw value and a label. A game id is derived from the root path, and the
 * library file is a JSON array of entries. decodeLibrary reports through ok() whether the text met
 * the entry schema, and encodeLibrary writes text that decodeLibrary reads back to equal entries.
 */
#include "game_entry.hpp"

#include <gtest/gtest.h>

namespace zantho::launcher {
namespace {

// Surrounding whitespace is trimmed and letter case is ignored. Known spellings of each encoding
// family then map to its short name, and anything else falls back to sjis: empty text, a blank, an
// unknown name, or "utf 8" with an inner space.
TEST(NormalizeNls, MapsEveryStoredNameToOneOfThree) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"sjis", "sjis"},       {"gbk", "gbk"},         {"utf8", "utf8"},        {" UTF-8 \n", "utf8"},
      {"\tutf8\r\n", "utf8"}, {"Shift-JIS", "sjis"},  {"SHIFTJIS", "sjis"},    {"shift-jis", "sjis"},
      {"GB2312", "gbk"},      {"gb18030", "gbk"},     {"cp936", "gbk"},        {" GBK ", "gbk"},
      {"", "sjis"},           {"   ", "sjis"},        {"latin1", "sjis"},      {"utf 8", "sjis"},
  };
  for (const auto& c : cases) EXPECT_EQ(GameEntry::normalizeNls(c.in), c.out) << '"' << c.in << '"';
}

// The option list fixes index 0 as sjis, 1 as gbk and 2 as utf8; nlsLabel normalises its argument
// first, so an unknown name is labelled SJIS.
TEST(NlsOption, RawValuesLabelsAndBadges) {
  ASSERT_EQ(kAllNlsOptions.size(), 3u);
  EXPECT_EQ(rawValue(kAllNlsOptions[0]), "sjis");
  EXPECT_EQ(rawValue(kAllNlsOptions[1]), "gbk");
  EXPECT_EQ(rawValue(kAllNlsOptions[2]), "utf8");
  EXPECT_EQ(label(NlsOption::sjis), "SJIS");
  EXPECT_EQ(label(NlsOption::gbk), "GBK");
  EXPECT_EQ(label(NlsOption::utf8), "UTF-8");
  EXPECT_EQ(nlsLabel("utf-8"), "UTF-8");
  EXPECT_EQ(nlsLabel("gb2312"), "GBK");
  EXPECT_EQ(nlsLabel("nonsense"), "SJIS");
}

TEST(GameId, IsTheSameHashInEveryRun) {
  // A fixed value: no per-process seed may enter the id.
  EXPECT_EQ(gameIdForPath("/games/zantho/Alpha"), "8e508a59a42620b3");
  // Letter case in the path changes the id, so paths that differ only in case are different games.
  EXPECT_NE(gameIdForPath("/games/zantho/Alpha"), gameIdForPath("/games/zantho/alpha"));
}

// id and an integer addedAtUnix are required. nls is optional, is normalised, and defaults to
// sjis; lastPlayedAtUnix may be missing or null, and unknown keys are skipped. The result is not
// ok for a wrong type, a fractional time, a value beyond the 64-bit signed range, a top level that
// is not an array, or text that is not complete JSON.
TEST(LibraryFile, DecodesTheVariantsItMeets) {
  const struct {
    const char* name;
    const char* json;
    bool ok;
    const char* nls;
    std::optional<int64_t> played;
  } cases[] = {
      {"complete",
       R"([{"id":"a","title":"T","rootPath":"/g/a","nls":"gbk","addedAtUnix":5,"lastPlayedAtUnix":9}])", true,
       "gbk", 9},
      {"no nls", R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":5}])", true, "sjis", std::nullopt},
      {"nls normalised", R"([{"id":"a","title":"T","rootPath":"/g/a","nls":" UTF-8","addedAtUnix":5}])", true, "utf8",
       std::nullopt},
      {"null last played",
       R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":5,"lastPlayedAtUnix":null}])", true, "sjis",
       std::nullopt},
      {"extra keys ignored", R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":5,"x":[1]}])", true, "sjis",
       std::nullopt},
      {"no added time", R"([{"id":"a","title":"T","rootPath":"/g/a"}])", false, "", std::nullopt},
      {"no id", R"([{"title":"T","rootPath":"/g/a","addedAtUnix":5}])", false, "", std::nullopt},
      {"added time as text", R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":"5"}])", false, "",
       std::nullopt},
      {"added time fractional", R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":5.5}])", false, "",
       std::nullopt},
      {"nls a number", R"([{"id":"a","title":"T","rootPath":"/g/a","nls":1,"addedAtUnix":5}])", false, "",
       std::nullopt},
      {"last played as text",
       R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":5,"lastPlayedAtUnix":"x"}])", false, "",
       std::nullopt},
      {"too large", R"([{"id":"a","title":"T","rootPath":"/g/a","addedAtUnix":18446744073709551615}])", false, "",
       std::nullopt},
      {"object not array", R"({"id":"a"})", false, "", std::nullopt},
      {"truncated", R"([{"id":"a","title":"T")", false, "", std::nullopt},
      {"empty file", "", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decodeLibrary(c.json);
    ASSERT_EQ(decoded.ok(), c.ok) << c.name;
    // A failed decode has no entries to inspect, so only the ok flag is compared.
    if (!c.ok) continue;
    ASSERT_EQ(decoded->size(), 1u) << c.name;
    EXPECT_EQ((*decoded)[0].nls, c.nls) << c.name;
    EXPECT_EQ((*decoded)[0].lastPlayedAtUnix, c.played) << c.name;
    // Every accepted case stores addedAtUnix 5, so this shows the value passes through unchanged.
    EXPECT_EQ((*decoded)[0].addedAtUnix, 5) << c.name;
  }
}

TEST(LibraryFile, RoundTripsAndLeavesOutAnAbsentLastPlayedTime) {
  // The first game has a negative added time and no last played time, while the second has both.
  // This covers the optional field in both states and a signed value.
  std::vector<GameEntry> games{{"1", "ゲーム", "/g/one", "gbk", -3, std::nullopt, {}},
                               {"2", "Two", "/g/two", "utf8", 7, 11, {}}};
  const std::string json = encodeLibrary(games);
  EXPECT_EQ(json.find("lastPlayedAtUnix"), json.rfind("lastPlayedAtUnix"));  // once, for the second game
  // The whole array is written on one line.
  EXPECT_EQ(json.find('\n'), std::string::npos);
  auto back = decodeLibrary(json);
  ASSERT_TRUE(back.ok());
  // Whole entries are compared, so every field, the non-ASCII title included, must survive the
  // round trip.
  EXPECT_EQ(*back, games);
  // An empty list encodes as an empty JSON array.
  EXPECT_EQ(encodeLibrary({}), "[]");
}

}  // namespace
}  // namespace zantho::launcher
