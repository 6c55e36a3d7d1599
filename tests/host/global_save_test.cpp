#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/engine_fixture.hpp"

namespace zantho::test {
namespace {

constexpr std::string_view kCalls = ".syscall Debmess 2\n.syscall FlagSet 2\n.syscall FlagGet 1\n.syscall ThreadNext 0\n";

TEST(GlobalSave, FlagsAndVolatileGlobalsOutliveTheEngine) {
  TempGame game;
  // Global 4 is the first volatile one (4 non-volatile globals in the fixture header).
  game.write_script(script(kCalls, R"(
  push_string "flag"
  push_i16 300
  syscall FlagGet
  push_return_value
  syscall Debmess
  push_string "volatile"
  push_global 4
  syscall Debmess
  push_i16 300
  push_true
  syscall FlagSet
  push_i8 42
  pop_global 4
loop:
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  {
    Engine first(game);
    ASSERT_TRUE(first.ok());
    first.step();
  }
  EXPECT_TRUE(std::filesystem::exists(game.dir() / "save" / "zantho_global.bin"));
  {
    Engine second(game);
    ASSERT_TRUE(second.ok());
    second.step();
  }
  EXPECT_EQ(logs.messages("DEBUG => flag"), (std::vector<std::string>{"DEBUG => flag: Nil", "DEBUG => flag: True"}));
  EXPECT_EQ(logs.messages("DEBUG => volatile"),
            (std::vector<std::string>{"DEBUG => volatile: Nil", "DEBUG => volatile: Int(42)"}));
}

// What the engine logged about the global save while it started and ran a frame.
std::vector<std::string> global_save_lines_at_start(const TempGame& game) {
  LogCapture logs;
  Engine engine(game);
  EXPECT_TRUE(engine.ok());
  engine.step();
  std::vector<std::string> out;
  for (const auto& line : logs.lines())
    if (line.message.find("global save") != std::string::npos) out.push_back(line.message);
  return out;
}

// One line for a damaged global save: why it was not used and where it went.
TEST(GlobalSave, ADamagedFileIsLoggedOnceAndTheGameStarts) {
  TempGame game;
  game.write_script(script(kCalls, "loop:\n  syscall ThreadNext\n  jmp loop\n"));
  game.write("save/zantho_global.bin", {1, 2, 3, 'Z', 'N', 'T', 'G'});
  EXPECT_EQ(global_save_lines_at_start(game),
            std::vector<std::string>{"cannot load the global save save/zantho_global.bin: no GlobalSaveDataV1 chunk "
                                     "(7 bytes); it is kept as save/zantho_global.bin.bad and the game starts "
                                     "without it"});
  // The engine wrote a new file at exit; the damaged one is still there to look at.
  auto read_all = [&](const char* name) {
    std::ifstream in(game.dir() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read_all("save/zantho_global.bin.bad"), std::string("\x01\x02\x03ZNTG"));
  EXPECT_NE(read_all("save/zantho_global.bin"), read_all("save/zantho_global.bin.bad"));
}

// The host learns at exit how many save writes failed in the run: the global
// save written at exit counts too, and the destruction does not write it again.
TEST(GlobalSave, TheHostIsToldOfSavesThatFailed) {
  TempGame game;
  game.write_script(script(kCalls, "loop:\n  syscall ThreadNext\n  jmp loop\n"));
  {
    Engine engine(game);
    ASSERT_TRUE(engine.ok());
    engine.step();
    EXPECT_EQ(zantho_ios_finish_saves(engine.handle()), 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(game.dir() / "save" / "zantho_global.bin"));
  // A folder where the global save goes: its write fails.
  std::filesystem::remove(game.dir() / "save" / "zantho_global.bin");
  std::filesystem::create_directories(game.dir() / "save" / "zantho_global.bin" / "inner");
  LogCapture logs;
  {
    Engine engine(game);
    ASSERT_TRUE(engine.ok());
    engine.step();
    EXPECT_EQ(zantho_ios_finish_saves(engine.handle()), 1u);
  }
  EXPECT_EQ(logs.messages("Failed to save global savedata on exit").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(game.dir() / "save" / "zantho_global.bin" / "inner"));
  EXPECT_EQ(zantho_ios_finish_saves(nullptr), 0u);
}

// A global save of a record version this player does not know is kept aside
// before the one written at exit replaces it; so are the temporaries of killed
// saves removed at start-up.
TEST(GlobalSave, AnUnknownVersionIsKeptAndStaleTemporariesGo) {
  TempGame game;
  game.write_script(script(kCalls, "loop:\n  syscall ThreadNext\n  jmp loop\n"));
  {
    Engine engine(game);
    ASSERT_TRUE(engine.ok());
    engine.step();
  }
  auto read_all = [&](const char* name) {
    std::ifstream in(game.dir() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The version is the first field of the record, at the start of the file.
  std::string v2 = read_all("save/zantho_global.bin");
  ASSERT_GE(v2.size(), 2u);
  v2[0] = 2;
  v2[1] = 0;
  game.write("save/zantho_global.bin", std::vector<uint8_t>(v2.begin(), v2.end()));
  game.write("save/.zantho_s003.bin.tmp-k1LL3d", {1, 2, 3});
  game.write("save/.zantho_global.bin.tmp-k1LL3d", {1, 2, 3});
  EXPECT_EQ(global_save_lines_at_start(game),
            std::vector<std::string>{"cannot load the global save save/zantho_global.bin: unsupported version: 2; it "
                                     "is kept as save/zantho_global.bin.bad and the game starts without it"});
  EXPECT_EQ(read_all("save/zantho_global.bin.bad"), v2);
  EXPECT_NE(read_all("save/zantho_global.bin"), v2);
  EXPECT_FALSE(std::filesystem::exists(game.dir() / "save" / ".zantho_s003.bin.tmp-k1LL3d"));
  EXPECT_FALSE(std::filesystem::exists(game.dir() / "save" / ".zantho_global.bin.tmp-k1LL3d"));
}

}  // namespace
}  // namespace zantho::test
