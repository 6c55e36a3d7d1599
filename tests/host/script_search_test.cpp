/*
 * Checks how boot::find_script_file picks a game's script. Names match in any case, and .bch files
 * come before .hcb. Names beginning with a dot and folders are skipped. A missing folder gives
 * nullopt, and find_hcb fails on an empty folder.
 */
#include <gtest/gtest.h>

#include "host/boot.hpp"
#include "support/engine_fixture.hpp"

namespace zantho::test {
namespace {

constexpr std::string_view kCalls = ".syscall ThreadNext 0\n";
constexpr std::string_view kLoop = "loop:\n  syscall ThreadNext\n  jmp loop\n";

// The engine finds the script the launcher lists the game by, whatever the case of its name.
TEST(ScriptSearch, TheEngineStartsScriptsNamedInAnyCase) {
  for (const char* name : {"GAME.HCB", "Game.Hcb", "game.BCH"}) {
    TempGame game;
    game.write_script(script(kCalls, kLoop), name);
    Engine engine(game);
    EXPECT_TRUE(engine.ok()) << name;
    EXPECT_EQ(boot::find_script_file(game.dir()), game.dir() / name);
  }
}

TEST(ScriptSearch, BchComesFirstHiddenAndFolderNamesAreSkipped) {
  TempGame game;
  game.write("b.hcb", {});
  game.write("A.hcb", {});
  // Among .hcb files the pick goes by byte order: "A" sorts before "b".
  EXPECT_EQ(boot::find_script_file(game.dir()), game.dir() / "A.hcb");
  game.write("z.BCH", {});
  game.write("._a.bch", {});
  game.write(".a.bch", {});
  std::filesystem::create_directories(game.dir() / "a.bch");
  // z.BCH wins over A.hcb because .bch comes first. The dot-named files and the a.bch folder sort
  // earlier but are skipped.
  EXPECT_EQ(boot::find_script_file(game.dir()), game.dir() / "z.BCH");
  EXPECT_EQ(boot::find_script_file(game.dir() / "missing"), std::nullopt);
  TempGame empty;
  EXPECT_FALSE(boot::find_hcb(empty.dir()).ok());
}

}  // namespace
}  // namespace zantho::test
