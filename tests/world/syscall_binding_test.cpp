// The script's syscalls reach the world's handlers through bindings made once per
// script: known names run their handler with the arguments in script order,
// unknown names still log and answer Nil, and a new table is bound again.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "base/logger.hpp"
#include "syscalls/syscall_table.hpp"
#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "vm/vm_runner.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

// Assembles the text and loads it into a Parser; it uses EXPECT, not ASSERT, because gtest's
// ASSERT macros work only in functions that return void.
Parser assemble(const std::string& src) {
  auto bytes = hcbasm::assemble(src, Nls::UTF8);
  EXPECT_TRUE(bytes.ok());
  auto parser = Parser::from_bytes(*bytes, Nls::UTF8);
  EXPECT_TRUE(parser.ok());
  return std::move(*parser);
}

// Replaces FlagGet in the third test, so a rebound table shows up as the integer 7 instead of Nil.
Result<Variant> answer_seven(GameData&, const SyscallArgs&) { return Variant::integer(7); }
// A handler whose result is an Error; the second test shows that the script then receives Nil.
Result<Variant> fail(GameData&, const SyscallArgs&) { return Error("handler failed"); }
// Answers its arguments back as "1,b,nil" so that their order shows.
Result<Variant> join_args(GameData&, const SyscallArgs& args) {
  std::string out;
  for (size_t i = 0; i < args.count(); ++i) {
    if (i) out += ",";
    // Integers print in decimal, text as it is, Nil as "nil" and any other kind as "?".
    if (args[i].is_int()) out += std::to_string(args[i].as_int());
    else if (args[i].is_text()) out += args[i].text();
    else out += args[i].is_nil() ? "nil" : "?";
  }
  return Variant::string(out);
}

// FlagSet 5 true sets flag 5, and FlagGet 5 reads it back as truthy into global 0. The lower-case
// flagget, a name the table lacks, logs one error and leaves Nil in global 1, so name lookup is
// case-sensitive.
TEST(SyscallBinding, KnownNamesRunTheirHandlerAndUnknownNamesAnswerNil) {
  GameData world;
  world.syscalls = &SYSCALL_TBL();
  Parser parser = assemble(
      ".globals 4 4\n.syscall FlagSet 2\n.syscall FlagGet 1\n.syscall flagget 1\n"
      "main:\n  init_stack 0 0\n  push_i8 42\n"
      "  push_i16 5\n  push_true\n  syscall FlagSet\n"
      "  push_i16 5\n  syscall FlagGet\n  push_return_value\n  pop_global 0\n"
      "  push_i16 5\n  syscall flagget\n  push_return_value\n  pop_global 1\n"
      "  pop_global 2\n  ret\n");
  // Sized to match the script's ".globals 4 4", so globals 0 to 2 are in range.
  lock_globals()->init(4, 4);
  VmRunner runner;
  runner.threads().thread_start(0, parser.entry_point);
  std::vector<std::string> errors;
  // Installed before the tick, so the not-found error is captured when it is logged; only
  // Error-level messages are kept.
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
    if (level == logger::Level::Error) errors.emplace_back(msg);
  });
  ASSERT_TRUE(runner.tick(world, parser, 16).ok());
  EXPECT_TRUE(lock_globals()->value(0).truthy());
  EXPECT_TRUE(lock_globals()->value(1).is_nil());
  // The calls' arguments left the stack: what was pushed before them is on top again.
  EXPECT_EQ(lock_globals()->value(2).debug(), Variant::integer(42).debug());
  EXPECT_THAT(errors, ::testing::ElementsAre("Syscall flagget not found"));
}

TEST(SyscallBinding, ArgumentsArriveInScriptOrderAndHandlerErrorsGiveNil) {
  // A copy of the stock table, so the added Join and Fail entries stay out of SYSCALL_TBL() for
  // the other tests.
  SyscallTable table = SYSCALL_TBL();
  table["Join"] = std::make_shared<FnSyscaller>(join_args);
  table["Fail"] = std::make_shared<FnSyscaller>(fail);
  GameData world;
  world.syscalls = &table;
  // Join receives 1, "b" and nil in push order and must answer "1,b,nil"; Fail receives two
  // integers, and its Error becomes Nil in global 1.
  Parser parser = assemble(
      ".globals 4 4\n.syscall Join 3\n.syscall Fail 2\n"
      "main:\n  init_stack 0 0\n"
      "  push_i8 1\n  push_string \"b\"\n  push_nil\n  syscall Join\n  push_return_value\n  pop_global 0\n"
      "  push_i8 1\n  push_i8 2\n  syscall Fail\n  push_return_value\n  pop_global 1\n  ret\n");
  lock_globals()->init(4, 4);
  VmRunner runner;
  runner.threads().thread_start(0, parser.entry_point);
  ASSERT_TRUE(runner.tick(world, parser, 16).ok());
  const Variant joined = lock_globals()->value(0);
  EXPECT_EQ(joined.text(), "1,b,nil");
  EXPECT_TRUE(lock_globals()->value(1).is_nil());
}

TEST(SyscallBinding, ANewTableIsBoundAgain) {
  SyscallTable sevens = SYSCALL_TBL();
  // Only FlagGet is overridden; ThreadNext keeps its stock handler, which ends the slice, so the
  // loop stores global 0 once per tick.
  sevens["FlagGet"] = std::make_shared<FnSyscaller>(answer_seven);
  GameData world;
  world.syscalls = &SYSCALL_TBL();
  Parser parser = assemble(
      ".globals 4 4\n.syscall FlagGet 1\n.syscall ThreadNext 0\n"
      "main:\n  init_stack 0 0\nloop:\n  push_i16 5\n  syscall FlagGet\n  push_return_value\n  pop_global 0\n"
      "  syscall ThreadNext\n  jmp loop\n");
  lock_globals()->init(4, 4);
  VmRunner runner;
  runner.threads().thread_start(0, parser.entry_point);
  // The first tick uses the stock table, and flag 5 was never set, so FlagGet answers Nil.
  ASSERT_TRUE(runner.tick(world, parser, 16).ok());
  EXPECT_TRUE(lock_globals()->value(0).is_nil());
  // Pointing the world at another table makes the next tick bind the script's syscalls again, so
  // FlagGet now reaches answer_seven.
  world.syscalls = &sevens;
  ASSERT_TRUE(runner.tick(world, parser, 16).ok());
  EXPECT_EQ(lock_globals()->value(0).debug(), Variant::integer(7).debug());
  // Switching back binds the stock handlers again, and global 0 is overwritten with Nil.
  world.syscalls = &SYSCALL_TBL();
  ASSERT_TRUE(runner.tick(world, parser, 16).ok());
  EXPECT_TRUE(lock_globals()->value(0).is_nil());
}

}  // namespace
}  // namespace zantho
