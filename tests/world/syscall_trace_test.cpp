// The syscall trace switch reaches the interpreter through the world.
#include <gmock/gmock.h>

#include <cstdlib>

#include "base/logger.hpp"
#include "syscalls/syscall_table.hpp"
#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "vm/vm_runner.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

// The switches are read once per process, so turn this one on before any read.
[[maybe_unused]] const bool kSyscallSwitchOn = [] {
  setenv("ZANTHO_TRACE_SYSCALL", "1", 1);
  return true;
}();

TEST(SyscallTrace, TheSwitchTracesEachCallAndItsResult) {
  GameData world;
  // With the handlers in place ThreadNext ends the slice at once; without
  // them the loop would trace its whole instruction budget.
  world.syscalls = &SYSCALL_TBL();
  EXPECT_TRUE(world.syscall_trace());
  auto bytes = hcbasm::assemble(
      ".globals 1 1\n.syscall ThreadNext 0\n.func main 0 0\nloop:\n  syscall ThreadNext\n  jmp loop\n", Nls::UTF8);
  ASSERT_TRUE(bytes.ok());
  auto parser = Parser::from_bytes(*bytes, Nls::UTF8);
  ASSERT_TRUE(parser.ok());
  lock_globals()->init(1, 1);
  VmRunner runner;
  runner.threads().thread_start(0, parser->entry_point);

  std::vector<std::string> lines;
  logger::ScopedCapture capture([&](logger::Level, std::string_view target, std::string_view msg) {
    if (target == "zantho::trace") lines.emplace_back(msg);
  });
  ASSERT_TRUE(runner.tick(world, *parser, 16).ok());
  EXPECT_THAT(lines, ::testing::Contains("syscall: t0 ThreadNext []"));
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("syscall_ret: ThreadNext -> ")));
}

}  // namespace
}  // namespace zantho
