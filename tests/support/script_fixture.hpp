// Runs assembled scripts on the real scheduler with the recording world.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "vm/parser.hpp"
#include "vm/testing/recording_world.hpp"
#include "base/logger.hpp"
#include "vm/vm_runner.hpp"

namespace zantho::test {

// The syscall table every test script shares (ids in this order).
inline constexpr std::string_view kSyscalls =
    ".syscall Record 1\n"
    ".syscall Record2 2\n"
    ".syscall Ret 1\n"
    ".syscall Fail 0\n"
    ".syscall ThreadWait 1\n"
    ".syscall ThreadSleep 1\n"
    ".syscall ThreadRaise 1\n"
    ".syscall ThreadNext 0\n"
    ".syscall ThreadStart 2\n"
    ".syscall ThreadExit 1\n"
    ".syscall DissolveWait 0\n"
    ".syscall Halt 0\n"
    ".syscall TextSuspend 1\n"
    ".syscall ExitMode 0\n"
    ".syscall Record0 0\n";

// Joins the header, the shared syscall table and the body in that order, so syscall ids follow
// kSyscalls. A failed assembly records a non-fatal failure and returns no bytes, so the parse in
// ScriptVm then fails too.
inline std::vector<uint8_t> assemble_or_fail(std::string_view body, std::string_view header = ".globals 10 5\n") {
  std::string source = std::string(header) + std::string(kSyscalls) + std::string(body);
  auto bytes = hcbasm::assemble(source, Nls::UTF8);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().to_string());
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

struct LogLine {
  logger::Level level;
  std::string target;
  std::string message;
};

// Assembles and parses a body, sizes the globals from the parser's counts and starts thread 0 at
// the entry point. Each tick then runs the scheduler against the recording world, and every log
// record made while the object lives lands in logs.
class ScriptVm {
 public:
  explicit ScriptVm(std::string_view body, std::string_view header = ".globals 10 5\n")
      : parser_(Nls::UTF8),
        capture_([this](logger::Level l, std::string_view t, std::string_view m) {
          logs.push_back({l, std::string(t), std::string(m)});
        }) {
    auto p = Parser::from_bytes(assemble_or_fail(body, header), Nls::UTF8);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().to_string());
    if (p.ok()) parser_ = std::move(*p);
    // The globals are shared state behind lock_globals(), so each ScriptVm resets them to this
    // script's counts before any tick.
    lock_globals()->init(parser_.non_volatile_global_count, parser_.volatile_global_count);
    runner.threads().thread_start(0, parser_.entry_point);
  }

  Result<VmTickReport> tick(uint64_t ms = 16) { return runner.tick(world, parser_, ms); }
  // Runs a pass that must succeed.
  void pass(uint64_t ms = 16) {
    auto r = tick(ms);
    // ASSERT_TRUE returns only from pass, so the calling test keeps running after a failed pass
    // unless it checks for a fatal failure.
    ASSERT_TRUE(r.ok()) << r.error().to_string();
  }

  Context& thread(uint32_t i) { return runner.threads().context(i); }
  const Parser& parser() const { return parser_; }

  // The debug texts of the current frame's values, bottom first.
  std::vector<std::string> frame(uint32_t i = 0) {
    std::vector<std::string> out;
    Context& c = thread(i);
    // cur_stack_pos counts values in the current frame, relative to cur_stack_base: with a base of
    // 4 and a pos of 2, this reads stack[4] and stack[5].
    for (uint64_t k = 0; k < c.cur_stack_pos; ++k) out.push_back(c.stack[c.cur_stack_base + k].debug());
    return out;
  }
  // Debug texts of the first argument of every recorded call with this name.
  std::vector<std::string> recorded(std::string_view name = "Record") const {
    std::vector<std::string> out;
    for (const auto& c : world.calls)
      if (c.name == name) out.push_back(c.args.empty() ? "" : c.args[0].debug());
    return out;
  }
  // Matches a substring of the message only; the level and target are not looked at.
  bool logged(std::string_view needle) const {
    for (const auto& l : logs)
      if (l.message.find(needle) != std::string::npos) return true;
    return false;
  }
  int count_logged(std::string_view needle) const {
    int n = 0;
    for (const auto& l : logs)
      if (l.message.find(needle) != std::string::npos) ++n;
    return n;
  }

  testing::RecordingWorld world;
  VmRunner runner;
  std::vector<LogLine> logs;

 private:
  Parser parser_;
  // Declared after logs, so logs exists when the capture starts and is still there until the
  // capture is destroyed.
  logger::ScopedCapture capture_;
};

}  // namespace zantho::test
