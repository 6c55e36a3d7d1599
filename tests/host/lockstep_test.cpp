#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/player_run.hpp"
#include "vm/global.hpp"

namespace zantho::test {
namespace {

constexpr std::string_view kCore =
    ".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall ExitMode 1\n.syscall TimerSet 2\n"
    ".syscall TimerGet 2\n.syscall InputGetCursX 0\n.syscall InputGetCursY 0\n.syscall InputGetDown 0\n";

TEST(LockStep, OneScriptPassPerFrame) {
  TempGame game;
  game.write_script(script(kCore, R"(
  push_i8 0
  pop_global 0
loop:
  push_string "p"
  push_global 0
  syscall Debmess
  push_global 0
  push_i8 1
  add
  pop_global 0
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.step(), 0u);
  EXPECT_EQ(logs.messages("DEBUG => p"),
            (std::vector<std::string>{"DEBUG => p: Int(0)", "DEBUG => p: Int(1)", "DEBUG => p: Int(2)",
                                      "DEBUG => p: Int(3)", "DEBUG => p: Int(4)"}));
}

TEST(LockStep, TimersAdvanceByTheFrameMilliseconds) {
  TempGame game;
  game.write_script(script(kCore, R"(
  push_i8 0
  push_i32 1000
  syscall TimerSet
  syscall ThreadNext
  syscall ThreadNext
  syscall ThreadNext
  syscall ThreadNext
  syscall ThreadNext
  push_string "t"
  push_i8 0
  push_i8 100
  syscall TimerGet
  push_return_value
  syscall Debmess
  syscall ThreadNext
loop:
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  for (int i = 0; i < 7; ++i) engine.step(50);
  // Set during frame 1; frames 2..6 add 5 x 50 ms before the sixth pass reads it.
  EXPECT_EQ(logs.messages("DEBUG => t"), std::vector<std::string>{"DEBUG => t: Int(25)"});
}

TEST(LockStep, ExitModeThreeEndsTheRun) {
  TempGame game;
  game.write_script(script(kCore, R"(
  syscall ThreadNext
  push_i8 3
  syscall ExitMode
  ret
)"));
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine.step(), 0u);
  EXPECT_EQ(engine.step(), 0u);  // ExitMode 3: the thread halts and the pass breaks
  EXPECT_EQ(engine.step(), 0u);  // the thread returns: the exit is ready
  EXPECT_EQ(engine.step(), 1u);
  EXPECT_EQ(engine.step(), 1u);  // a finished game stays finished
}

TEST(LockStep, InvalidOpcodeEndsTheGameWithoutEndingTheProcess) {
  TempGame game;
  game.write_script(script(kCore, "  syscall ThreadNext\n  .byte 0xEE\n"));
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  EXPECT_EQ(engine.step(), 0u);
  engine.step();
  EXPECT_EQ(engine.step(), 1u);
}

#ifdef ZANTHO_PLAYER
std::pair<int, std::string> run_player(const TempGame& game, const std::string& args) {
  return test::run_player(game.dir(), args);
}

// The player says so and exits non-zero when the game ends by an error.
TEST(LockStep, ThePlayerReportsAGameEndedByAnInvalidOpcode) {
  TempGame game;
  game.write_script(script(kCore, "  syscall ThreadNext\n  .byte 0xEE\n"));
  const auto [status, out] = run_player(game, "--headless --frames 20");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("zantho: the game ended by a script error (invalid opcode) at frame"), std::string::npos) << out;
  // Its log went to a pipe: no colour codes.
  EXPECT_NE(out.find("unknown opcode"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
}

// A save the run could not write ends the run with a failure that says so.
TEST(LockStep, ThePlayerEndsWithAFailureWhenASaveCannotBeWritten) {
  TempGame game;
  game.write_script(script(".syscall ThreadNext 0\n.syscall SaveWrite 1\n", R"(
  syscall ThreadNext
  push_i8 1
  syscall SaveWrite
loop:
  syscall ThreadNext
  jmp loop
)"));
  // A file where the save folder should be: no slot can be written.
  std::ofstream(game.dir() / "save") << "not a folder";
  const auto [status, out] = run_player(game, "--headless --frames 10 --nls utf8");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("failed to write slot 1"), std::string::npos) << out;
  // The slot, and the global save written at the end.
  EXPECT_NE(out.find("zantho: 2 saves could not be written"), std::string::npos) << out;
}

// A thread that loops on a syscall the player does not know is cut off each
// frame by its budget: the frames go on to the last one, and the error it logs
// per call is said once with a count instead of once per call.
TEST(LockStep, ALoopOnAnUnknownSyscallKeepsTheFramesGoingWithAShortLog) {
  TempGame game;
  game.write_script(script(".syscall NoSuchCall 0\n", "loop:\n  syscall NoSuchCall\n  jmp loop\n"));
  const std::string dumps = (game.dir() / "dumps").string();
  // The timeout only keeps a failure from hanging the test run.
  const std::string cmd = "timeout 300 " + std::string(ZANTHO_PLAYER) + " " + game.dir().string() +
                          " --headless --frames 60 --dump-frames 60 --dump-dir " + dumps + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[1 << 16];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, std::min<size_t>(n, (8u << 20) - out.size()));
  const int st = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << out.substr(0, 4096);
  EXPECT_LT(out.size(), 64u << 10) << out.substr(0, 4096);
  EXPECT_NE(out.find("Syscall NoSuchCall not found (repeated "), std::string::npos) << out.substr(0, 4096);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dumps) / "frame_00060.png"));
}

// A frame --dump-frames asks for that the run never draws, because the run is
// shorter or the game ends first, is named once and fails the run; the frames
// it did draw are still written.
TEST(LockStep, DumpFramesTheRunNeverReachesAreNamedAndFailTheRun) {
  TempGame looping, ending;
  looping.write_script(script(kCore, "loop:\n  syscall ThreadNext\n  jmp loop\n"));
  // ExitMode 3 ends the game after its third frame (see ExitModeThreeEndsTheRun).
  ending.write_script(script(kCore, "  syscall ThreadNext\n  push_i8 3\n  syscall ExitMode\n  ret\n"));
  struct Case {
    const TempGame& game;
    std::string args;
    std::string warning;  // empty: every frame asked for is drawn
    const char* dumped;
  } cases[] = {
      {looping, "--frames 5 --dump-frames 3,20,10,20", "zantho: frames 10, 20 asked for by --dump-frames were not reached: "
                                                      "the run ended after frame 5\n", "frame_00003.png"},
      {ending, "--frames 50 --dump-frames 2,8", "zantho: frame 8 asked for by --dump-frames was not reached: "
                                                "the run ended after frame 3\n", "frame_00002.png"},
      {looping, "--frames 5 --dump-frames 5", "", "frame_00005.png"},
  };
  for (const Case& c : cases) {
    const std::string dumps = (c.game.dir() / "dumps").string();
    const auto [status, out] = run_player(c.game, "--headless " + c.args + " --dump-dir " + dumps);
    EXPECT_EQ(status, c.warning.empty() ? 0 : 1) << c.args << "\n" << out;
    if (!c.warning.empty()) {
      EXPECT_NE(out.find(c.warning), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_EQ(out.find("asked for by --dump-frames", out.find("asked for by --dump-frames") + 1), std::string::npos)
        << out;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dumps) / c.dumped)) << c.args;
    std::filesystem::remove_all(dumps);
  }
}

// Ctrl-C or SIGTERM ends a headless run as closing the window does: the loop
// stops between frames and the global save is written; the status is 128 plus
// the signal, as shells expect of a stopped program.
TEST(LockStep, AStopSignalEndsAHeadlessRunWithTheGlobalSaveWritten) {
  for (const int sig : {SIGTERM, SIGINT}) {
    TempGame game;
    game.write_script(script(kCore, R"(
  push_string "ready"
  push_i8 1
  syscall Debmess
loop:
  syscall ThreadNext
  jmp loop
)"));
    const std::string log = (game.dir() / "log.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string player = ZANTHO_PLAYER, dir = game.dir().string();
    std::vector<std::string> words = {player, dir, "--headless", "--frames", "100000000"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The two signals at their default action, whatever this test inherited.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, player.c_str(), &actions, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    auto read_log = [&] {
      std::ifstream in(log);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Waits for the script to run, then for the exit (a minute at most each).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_log().find("DEBUG => ready") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, sig);
    int st = 0;
    const auto end_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end_by) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string out = read_log();
    ASSERT_TRUE(WIFEXITED(st)) << strsignal(sig) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(st), 128 + sig) << out;
    EXPECT_NE(out.find(std::string("zantho: stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM")), std::string::npos)
        << out;
    EXPECT_TRUE(std::filesystem::exists(game.dir() / "save" / "zantho_global.bin")) << strsignal(sig);
  }
}
#endif

// The script's cursor and window-mode requests reach the host's window once
// each, the warp in the window's points; without a window they are no-ops.
TEST(LockStep, CursorAndWindowRequestsReachTheWindow) {
  struct Recorder : WindowControl {
    std::vector<std::string> calls;
    void show_cursor(bool shown) override { calls.push_back(shown ? "show" : "hide"); }
    void warp_cursor(double x, double y) override { calls.push_back(fmt::format("warp {} {}", x, y)); }
    void set_mode(Mode mode) override { calls.push_back(mode == Mode::FullScreen ? "full screen" : "windowed"); }
  };
  TempGame game;
  game.write_script(script(".syscall ThreadNext 0\n.syscall CursorShow 1\n.syscall CursorMove 3\n"
                           ".syscall WindowMode 1\n",
                           R"(
  push_nil
  syscall CursorShow
  push_i16 320
  push_i16 240
  push_true
  syscall CursorMove
  push_i8 1
  syscall WindowMode
  syscall ThreadNext
  push_i8 1
  syscall CursorShow
  push_i8 0
  syscall WindowMode
  push_i8 -1
  syscall WindowMode
loop:
  syscall ThreadNext
  jmp loop
)"));
  auto window = std::make_shared<Recorder>();
  LogCapture logs;
  {
    // 640 x 480 on 1280 x 720 at native scale 2: k = 1.5 from x = 160, in points half that.
    Engine engine(game, 1280, 720, "utf8", 2.0, window);
    ASSERT_TRUE(engine.ok());
    engine.step();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"full screen", "hide", "warp 320.375 180.375"}));
    window->calls.clear();
    engine.step();
    // The last request of a frame wins; exclusive mode is applied as windowed, with a warning.
    EXPECT_EQ(window->calls, (std::vector<std::string>{"windowed", "show"}));
    window->calls.clear();
    engine.step();
    EXPECT_TRUE(window->calls.empty());
  }
  EXPECT_EQ(logs.messages("WindowMode(-1): exact exclusive mode is unavailable").size(), 1u);
  // Headless, the same script runs with nothing to apply the requests to.
  Engine headless(game, 1280, 720, "utf8", 2.0);
  ASSERT_TRUE(headless.ok());
  EXPECT_EQ(headless.step(), 0u);
  EXPECT_EQ(headless.step(), 0u);
}

TEST(LockStep, TouchesReachTheScriptInVirtualPixels) {
  TempGame game;
  game.write_script(script(kCore, R"(
loop:
  push_string "xy"
  syscall InputGetCursX
  push_return_value
  syscall Debmess
  push_string "yy"
  syscall InputGetCursY
  push_return_value
  syscall Debmess
  push_string "down"
  syscall InputGetDown
  push_return_value
  syscall Debmess
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  // 1280 x 720 around a 640 x 480 game: scale 1.5, picture 960 wide from x = 160.
  Engine engine(game, 1280, 720);
  ASSERT_TRUE(engine.ok());
  engine.step();
  zantho_ios_touch(engine.handle(), 0, 160 + 15, 30);
  engine.step();
  EXPECT_EQ(logs.messages("DEBUG => xy").back(), "DEBUG => xy: Int(10)");
  EXPECT_EQ(logs.messages("DEBUG => yy").back(), "DEBUG => yy: Int(20)");
  EXPECT_EQ(logs.messages("DEBUG => down").back(), "DEBUG => down: Int(20)");  // key 4 and its derived bit
}

TEST(StartUp, FailuresGiveANullHandle) {
  TempGame game;
  game.write_script(script(kCore, "  ret\n"));
  TempGame empty;
  HostSurface surface;
  struct Case {
    void* view;
    const char* root;
    const char* nls;
    const char* message;
  } cases[] = {
      {nullptr, game.dir().c_str(), "utf8", "ui_view is null"},
      {&surface, nullptr, "utf8", "invalid game_root_path"},
      {&surface, game.dir().c_str(), "UTF-16", "invalid NLS 'UTF-16'"},
      {&surface, empty.dir().c_str(), "utf8", "build failed: No hcb/bch file found in the game directory"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    void* h = zantho_ios_create(c.view, 0, 0, c.root, c.nls, 1.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr) << c.message;
    EXPECT_NE(err.find(std::string("[ZANTHO-IOS] zantho_ios_create: ") + c.message), std::string::npos) << err;
    zantho_ios_destroy(h);
  }
  EXPECT_EQ(zantho_ios_step(nullptr, 16), 1u);
  zantho_ios_touch(nullptr, 0, 1, 1);
}

TEST(StartUp, ScriptSearchPrefersBchInByteOrder) {
  TempGame game;
  std::string body = script(kCore, "  push_string \"which\"\n  push_string \"NAME\"\n  syscall Debmess\n  ret\n");
  auto named = [&](const char* n) {
    std::string s = body;
    s.replace(s.find("NAME"), 4, n);
    return s;
  };
  game.write_script(named("a.hcb"), "a.hcb");
  game.write_script(named("b.bch"), "b.bch");
  game.write_script(named("Z.bch"), "Z.bch");
  game.write_script(named("._0.bch"), "._0.bch");
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  engine.step();
  EXPECT_EQ(logs.messages("DEBUG => which"), std::vector<std::string>{"DEBUG => which: ConstString(\"Z.bch\", 16)"});
}

TEST(StartUp, RepeatedCreateAndDestroyStartsClean) {
  TempGame game;
  game.write_script(script(kCore, R"(
  push_string "g"
  push_global 1
  syscall Debmess
  push_i8 7
  pop_global 1
  syscall ThreadNext
  ret
)"));
  LogCapture logs;
  for (int i = 0; i < 20; ++i) {
    Engine engine(game);
    ASSERT_TRUE(engine.ok());
    engine.step();
    engine.step();
  }
  auto seen = logs.messages("DEBUG => g");
  ASSERT_EQ(seen.size(), 20u);
  for (const auto& m : seen) EXPECT_EQ(m, "DEBUG => g: Nil");
}

}  // namespace
}  // namespace zantho::test
