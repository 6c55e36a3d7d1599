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

TEST(GlobalSave, ADamagedFileIsLoggedAndTheGameStarts) {
  TempGame game;
  game.write_script(script(kCalls, "loop:\n  syscall ThreadNext\n  jmp loop\n"));
  game.write("save/zantho_global.bin", {1, 2, 3, 'Z', 'N', 'T', 'G'});
  {
    LogCapture logs;
    Engine engine(game);
    ASSERT_TRUE(engine.ok());
    EXPECT_FALSE(logs.messages("Failed to load global savedata").empty());
    engine.step();
  }
  // The engine wrote a new file at exit; the damaged one is still there to look at.
  auto read_all = [&](const char* name) {
    std::ifstream in(game.dir() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read_all("save/zantho_global.bin.bad"), std::string("\x01\x02\x03ZNTG"));
  EXPECT_NE(read_all("save/zantho_global.bin"), read_all("save/zantho_global.bin.bad"));
}

}  // namespace
}  // namespace zantho::test
