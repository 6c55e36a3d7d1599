/*
 * Checks the syscall table and the core handlers, run through GameData::do_syscall: flags, timers,
 * thread requests, number and text utilities, exit modes, input and cursor, and every table entry
 * fed bad arguments. The fixture puts the shared table into a fresh GameData and collects warning
 * and error messages from the logger. Each test therefore checks what a handler logged, as well as
 * what it returned or changed in the world. Most rejected arguments still end in a successful call
 * that returns nil and logs a message, and that is what the expected error lists record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/random.hpp"
#include "syscalls/utils.hpp"
#include "world/game_data.hpp"
#include "syscalls/syscall_table.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

Variant I(int32_t v) { return Variant::integer(v); }
Variant S(const char* s) { return Variant::string(s); }
const Variant N;
const Variant T = Variant::truth();

class Syscalls : public ::testing::Test {
 protected:
  Syscalls()
      : capture_([this](logger::Level level, std::string_view, std::string_view message) {
          // Only levels ordered at or below Warn are kept.
          if (level <= logger::Level::Warn) errors.emplace_back(message);
        }) {
    world.syscalls = &SYSCALL_TBL();
  }
  Variant call(std::string_view name, std::vector<Variant> args = {}) {
    auto r = world.do_syscall(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().to_string());
    // On an error the test is marked failed but still gets nil, so its later checks run.
    return r.ok() ? *r : Variant();
  }
  GameData world;
  std::vector<std::string> errors;
  logger::ScopedCapture capture_;
};

TEST_F(Syscalls, TableHoldsEveryKey) {
  const SyscallTable& table = SYSCALL_TBL();
  // The table holds 176 entries, and all 149 catalogue names must be among them. SoundMasterVol is
  // checked on its own.
  EXPECT_EQ(table.size(), 176u);
  for (std::string_view name : syscall_catalogue()) EXPECT_TRUE(table.contains(name)) << name;
  EXPECT_EQ(syscall_catalogue().size(), 149u);
  EXPECT_TRUE(table.contains("SoundMasterVol"));
}

TEST_F(Syscalls, MenuAndTitleHooksAreSilentNoOps) {
  for (const char* name : {"SaveLoadMenu", "LoadTitle", "SaveTitle", "SysProjFolder", "SysAtSkipName", "MenuMessSkip",
                           "TitleMenu"})
    EXPECT_TRUE(call(name, {Variant::integer(1), Variant::string("x")}).is_nil()) << name;
  EXPECT_TRUE(errors.empty());
}

TEST_F(Syscalls, NamesMatchExactly) {
  // Lookup is case-sensitive. An unknown name still returns successfully with nil and logs that it
  // was not found.
  EXPECT_TRUE(call("primsetxy", {I(1)}).is_nil());
  EXPECT_EQ(errors, std::vector<std::string>{"Syscall primsetxy not found"});
}

TEST_F(Syscalls, Flags) {
  call("FlagSet", {I(2047), T});
  EXPECT_EQ(call("FlagGet", {I(2047)}).kind(), VariantKind::True);
  // Flags are grouped eight to an element: flag 9 is 9 / 8 = 1, bit 9 % 8 = 1, so flags[1] becomes
  // 1 << 1 = 2. With no value, the flag is cleared.
  call("FlagSet", {I(9), I(1)});
  EXPECT_EQ(world.flags[1], 2);
  call("FlagSet", {I(9)});
  EXPECT_EQ(world.flags[1], 0);
  EXPECT_TRUE(errors.empty());
  // 2047 is the last id accepted; 2048, -1 and a non-integer each give nil and log.
  EXPECT_TRUE(call("FlagGet", {I(2048)}).is_nil());
  EXPECT_TRUE(call("FlagGet", {I(-1)}).is_nil());
  EXPECT_TRUE(call("FlagGet", {S("x")}).is_nil());
  EXPECT_EQ(errors, (std::vector<std::string>{"get_flag: invalid id_bit_pos : 2048", "get_flag: invalid id_bit_pos : -1",
                                              "get_flag: Invalid id_bit_pos type"}));
}

TEST_F(Syscalls, Timers) {
  call("TimerSet", {I(0), I(100000)});
  EXPECT_TRUE(world.timers.timers[0].active);
  call("TimerSet", {I(1), I(0)});
  call("TimerSet", {I(16), I(10)});
  call("TimerSet", {I(0), I(10), I(1)});
  EXPECT_EQ(errors, (std::vector<std::string>{"timer_set: resolution should be in range 1..100000",
                                              "timer_set: id should be in range 0..16",
                                              "timer_set: invalid number of arguments"}));
  errors.clear();
  // Timer 3 has a limit of 1000. After 250 ms, a resolution of 100 reads 250 * 100 / 1000 = 25,
  // and a nil resolution reads the raw 250.
  call("TimerSet", {I(3), I(1000)});
  world.timers.advance(250);
  EXPECT_EQ(call("TimerGet", {I(3), I(100)}).as_int(), 25);
  EXPECT_EQ(call("TimerGet", {I(3), N}).as_int(), 250);
  // The elapsed time would be 1200 but stops at the limit of 1000, so a resolution of 100 reads
  // 100. A resolution of 0 or 10001 gives nil without logging.
  world.timers.advance(950);
  EXPECT_EQ(call("TimerGet", {I(3), I(100)}).as_int(), 100);
  EXPECT_EQ(call("TimerGet", {I(3), N}).as_int(), 0);
  EXPECT_TRUE(call("TimerGet", {I(3), I(0)}).is_nil());
  EXPECT_TRUE(call("TimerGet", {I(3), I(10001)}).is_nil());
  EXPECT_TRUE(errors.empty());

  // An integer suspends and truth resumes; a call with no arguments logs and leaves the state
  // unchanged.
  call("TimerSuspend", {I(1)});
  EXPECT_TRUE(world.timers.suspended);
  call("TimerSuspend", {T});
  EXPECT_FALSE(world.timers.suspended);
  call("TimerSuspend");
  EXPECT_FALSE(world.timers.suspended);
  EXPECT_EQ(errors, std::vector<std::string>{"timer_suspend: invalid number of arguments"});
}

TEST_F(Syscalls, TimerSaturatesAndStopsAtItsLimit) {
  call("TimerSet", {I(0), I(100)});
  world.timers.advance(95);
  // 95 + 16 = 111 is clipped to the limit of 100, and the timer turns itself off.
  world.timers.advance(16);
  EXPECT_EQ(world.timers.timers[0].elapsed, 100u);
  EXPECT_FALSE(world.timers.timers[0].active);
}

TEST_F(Syscalls, ThreadRequests) {
  struct Case {
    const char* name;
    std::vector<Variant> args;
    std::vector<ThreadRequest> queued;
    const char* error;
  } cases[] = {
      {"ThreadStart", {I(3), I(100)}, {{0, 3, 100}}, nullptr},
      {"ThreadStart", {I(32), I(100)}, {}, "thread_start: invalid id"},
      {"ThreadStart", {I(-1), I(100)}, {}, "thread_start: invalid id"},
      {"ThreadStart", {I(3), N}, {}, "thread_start: invalid addr type"},
      {"ThreadStart", {N, N}, {}, "thread_start: invalid id type"},
      {"ThreadWait", {I(0)}, {{1, 0, 0}}, nullptr},
      {"ThreadWait", {I(-5)}, {}, "thread_wait: invalid time"},
      {"ThreadSleep", {I(-1)}, {{3, 0xFFFFFFFFu, 0}}, nullptr},
      {"ThreadRaise", {S("x")}, {}, "thread_raise: invalid id type"},
      {"ThreadNext", {}, {{5, 0, 0}}, nullptr},
      {"ThreadExit", {}, {{8, 0, 0}}, nullptr},
      {"ThreadExit", {S("a")}, {{8, 0, 0}}, nullptr},
      {"ThreadExit", {I(7)}, {{8, 1, 7}}, nullptr},
      {"ThreadExit", {I(40)}, {}, "thread_exit: invalid id"},
  };
  // Each case starts with no errors and an empty queue, so only its own call's requests and
  // messages are compared. A request is its kind followed by two values, and ThreadSleep's -1
  // shows up as 0xFFFFFFFF.
  for (auto& c : cases) {
    errors.clear();
    world.requests.take_all();
    call(c.name, c.args);
    auto queued = world.requests.take_all();
    EXPECT_EQ(std::vector<ThreadRequest>(queued.begin(), queued.end()), c.queued) << c.name;
    EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.name;
  }
}

TEST_F(Syscalls, Utilities) {
  // The width counts the sign: -42 at width 5 gives "-0042". A longer number is never cut, and a
  // missing or negative width gives nil.
  EXPECT_EQ(call("IntToText", {I(7), I(3)}).text(), "007");
  EXPECT_EQ(call("IntToText", {I(-42), I(5)}).text(), "-0042");
  EXPECT_EQ(call("IntToText", {I(1234), I(2)}).text(), "1234");
  EXPECT_TRUE(call("IntToText", {I(7)}).is_nil());
  EXPECT_TRUE(call("IntToText", {I(7), I(-3)}).is_nil());
  // Truncates toward zero and clamps to the int32 maximum. NaN and non-real arguments give 0.
  EXPECT_EQ(call("FloatToInt", {Variant::real(2.9f)}).as_int(), 2);
  EXPECT_EQ(call("FloatToInt", {Variant::real(-2.9f)}).as_int(), -2);
  EXPECT_EQ(call("FloatToInt", {Variant::real(3e10f)}).as_int(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(call("FloatToInt", {Variant::real(std::nanf(""))}).as_int(), 0);
  EXPECT_EQ(call("FloatToInt", {I(5)}).as_int(), 0);
  EXPECT_EQ(call("WindowMode", {I(0)}).as_int(), 1);
  EXPECT_EQ(world.render_flag, 1);
  call("WindowMode", {I(5)});
  // Mode 6 answers nil after mode 5 and truth after mode 4. Mode 7 is rejected and logged.
  EXPECT_TRUE(call("WindowMode", {I(6)}).is_nil());
  call("WindowMode", {I(4)});
  EXPECT_EQ(call("WindowMode", {I(6)}).kind(), VariantKind::True);
  errors.clear();
  EXPECT_TRUE(call("WindowMode", {I(7)}).is_nil());
  EXPECT_EQ(errors, std::vector<std::string>{"window_mode: invalid mode value 7"});
}

TEST_F(Syscalls, RandStaysBelowOne) {
  // The fixed seed makes the 10000 draws the same on every run; each draw must fall in [0, 1).
  platform_random::ScopedTestSeed seed(7);
  for (int i = 0; i < 10000; ++i) {
    float f = call("Rand").as_float();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
}

TEST_F(Syscalls, DebmessEscapesControlCharacters) {
  std::vector<std::string> info;
  logger::ScopedCapture c([&](logger::Level, std::string_view, std::string_view m) { info.emplace_back(m); });
  call("Debmess", {S("a\nb\x1b[31m"), I(1)});
  // The newline and the ESC byte are written as escapes, and the following arguments are appended
  // in their debug form.
  EXPECT_EQ(info.back(), "DEBUG => a\\nb\\x1b[31m: Int(1)");
}

TEST_F(Syscalls, ExitModes) {
  // The exit dialog request is held outside the world, so it is drained first. Two requests leave
  // one pending, and taking it clears it.
  take_pending_exit_dialog_request();
  call("ExitDialog");
  call("ExitDialog");
  EXPECT_TRUE(take_pending_exit_dialog_request());
  EXPECT_FALSE(take_pending_exit_dialog_request());

  world.exit_requested = true;
  // The first ExitMode 0 claims the quit request and returns truth; the second finds none and
  // returns nil.
  EXPECT_EQ(call("ExitMode", {I(0)}).kind(), VariantKind::True);
  EXPECT_TRUE(call("ExitMode", {I(0)}).is_nil());
  // A mode of the wrong kind changes nothing and does not claim a quit request.
  EXPECT_TRUE(call("ExitMode", {S("x")}).is_nil());
  world.requests.take_all();
  world.current_thread_id = 5;
  // Mode 3 records the calling thread's id and queues a Halt request; mode 4 clears the flag
  // again.
  call("ExitMode", {I(3)});
  EXPECT_TRUE(world.exit_mode_flag);
  EXPECT_EQ(world.exit_thread, 5u);
  EXPECT_EQ(world.requests.take_all().front().kind, uint32_t(ThreadRequest::Halt));
  call("ExitMode", {I(4)});
  EXPECT_FALSE(world.exit_mode_flag);
  call("ExitMode", {I(2)});
  EXPECT_FALSE(world.close_immediate);
}

TEST_F(Syscalls, InputAndCursor) {
  EXPECT_TRUE(call("InputGetEvent").is_nil());
  world.input.set_click_mode(1);
  world.input.set_cursor(3, 4);
  // In click mode 1, a left press at (3, 4) is reported as the table {2, 3, 4}: kind, x, y.
  world.input.notify_mouse_down(InputManager::kLeftKey);
  Variant event = call("InputGetEvent");
  ASSERT_TRUE(event.is_table());
  EXPECT_EQ(event.as_table()->find(0)->as_int(), 2);
  EXPECT_EQ(event.as_table()->find(1)->as_int(), 3);
  EXPECT_EQ(event.as_table()->find(2)->as_int(), 4);
  call("InputSetClick", {I(2)});
  // Click mode 2 is not taken, so mode 1 stays.
  EXPECT_EQ(world.input.click_mode, 1u);
  auto mask = world.do_syscall("ControlMask", {});
  // ControlMask with no arguments is the call here that returns an error rather than logging.
  ASSERT_FALSE(mask.ok());
  EXPECT_EQ(mask.error().to_string(), "control_mask: invalid number of arguments");
  call("CursorShow", {I(0)});
  // CursorShow with 0 sets visible to 1, and with no argument sets it to 0. CursorChange with 4 is
  // ignored and with 2 is taken.
  EXPECT_EQ(world.window.cursor_visible, 1);
  call("CursorShow");
  EXPECT_EQ(world.window.cursor_visible, 0);
  call("CursorChange", {I(4)});
  EXPECT_EQ(world.current_cursor_id, 0u);
  call("CursorChange", {I(2)});
  EXPECT_EQ(world.current_cursor_id, 2u);
  EXPECT_EQ(world.window.custom_cursor, 0);
  call("CursorMove", {I(10), I(20), T});
  EXPECT_EQ(world.input.cursor_x, 10);
  EXPECT_TRUE(world.input.cursor_inside);
  EXPECT_TRUE(world.window.warp_pending);
}

// Every key takes hostile arguments without crashing or failing the process.
TEST_F(Syscalls, EveryKeySurvivesHostileArguments) {
  // The nine lists are: no arguments, then twenty each of nil, -1, the int32 extremes, NaN, a path
  // string and a table, then one mix of large values. Results are ignored; the test passes if
  // nothing crashes or aborts.
  Table nested;
  nested.assign(0, Variant::integer(1));
  std::vector<std::vector<Variant>> argument_lists = {
      {},
      std::vector<Variant>(20, Variant()),
      std::vector<Variant>(20, I(-1)),
      std::vector<Variant>(20, I(std::numeric_limits<int32_t>::max())),
      std::vector<Variant>(20, I(std::numeric_limits<int32_t>::min())),
      std::vector<Variant>(20, Variant::real(std::nanf(""))),
      std::vector<Variant>(20, S("../../etc/passwd")),
      std::vector<Variant>(20, Variant::table(nested)),
      {I(4095), I(4095), I(65535), I(65535), I(300001), I(-300001)},
  };
  for (const auto& [name, handler] : SYSCALL_TBL()) {
    for (const auto& args : argument_lists) {
      (void)world.do_syscall(name, args);
      // Requests are drained after each call, so the queue does not build up across all the calls
      // in these loops.
      world.requests.take_all();
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace zantho
