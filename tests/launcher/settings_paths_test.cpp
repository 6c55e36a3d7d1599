/*
 * Checks where the launcher puts its games folder, library file and settings file, given XDG
 * variables with HOME fallbacks, through an injected environment lookup. Also checks how
 * LauncherSettings defaults, writes, and sets aside an unreadable settings file.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher_paths.hpp"
#include "launcher_settings.hpp"
#include "launcher_test_util.hpp"

namespace zantho::launcher {
namespace {

EnvLookup env(std::map<std::string, std::string> vars) {
  // The lambda holds its own copy of the map, so the lookup outlives the argument; names not in
  // the map give nullopt.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(LauncherPaths, FollowXdgWithTheHomeFallbacks) {
  const struct {
    std::map<std::string, std::string> vars;
    const char* games;
    const char* library;
    const char* settings;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/zantho-launcher/zantho",
       "/home/u/.local/share/zantho-launcher/library.json", "/home/u/.config/zantho-launcher/settings.json"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d/zantho-launcher/zantho",
       "/d/zantho-launcher/library.json", "/c/zantho-launcher/settings.json"},
      // Relative or empty values are not XDG folders.
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}},
       "/home/u/.local/share/zantho-launcher/zantho", "/home/u/.local/share/zantho-launcher/library.json",
       "/home/u/.config/zantho-launcher/settings.json"},
  };
  for (const auto& c : cases) {
    const LibraryPaths p = libraryPaths(env(c.vars));
    EXPECT_EQ(p.gamesDir, c.games);
    EXPECT_EQ(p.libraryFile, c.library);
    EXPECT_EQ(settingsFile(env(c.vars)), c.settings);
  }
}

TEST(LauncherSettings, TextHidpiDefaultsOnAndPersists) {
  test::TempDir dir;
  // The cfg folder does not exist yet; saving the setting creates it.
  const auto file = dir.path() / "cfg" / "settings.json";
  {
    LauncherSettings s(file);
    EXPECT_TRUE(s.textHidpiEnabled());
    s.setTextHidpiEnabled(false);
  }
  EXPECT_EQ(test::readFile(file), R"({"zantho.textHidpiEnabled":false})");
  EXPECT_FALSE(LauncherSettings(file).textHidpiEnabled());
}

// Each damaged file is kept under its own name; none replaces an earlier copy.
TEST(LauncherSettings, DamagedFileIsKeptAside) {
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  // A file that does not parse, one with a value of the wrong type, and one whose top level is not
  // an object.
  const std::vector<std::string> damaged = {"{", R"({"zantho.textHidpiEnabled":"no"})", "[]"};
  // The first copy takes .bad, and each later one adds a number instead of overwriting an earlier
  // copy.
  const char* kept[] = {"settings.json.bad", "settings.json.bad.1", "settings.json.bad.2"};
  for (size_t i = 0; i < damaged.size(); ++i) {
    test::writeFile(file, damaged[i]);
    LauncherSettings s(file);
    EXPECT_TRUE(s.textHidpiEnabled()) << damaged[i];
    EXPECT_NE(s.problem().find(kept[i]), std::string::npos) << s.problem();
    s.setTextHidpiEnabled(false);
    // The file is rewritten while s still lives, so the setter saves at once rather than on
    // destruction.
    EXPECT_EQ(test::readFile(file), R"({"zantho.textHidpiEnabled":false})");
  }
  for (size_t i = 0; i < damaged.size(); ++i) EXPECT_EQ(test::readFile(dir.path() / kept[i]), damaged[i]);
}

}  // namespace
}  // namespace zantho::launcher
