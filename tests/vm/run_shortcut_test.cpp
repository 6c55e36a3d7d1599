// The interpreter runs common instruction sequences as one step and keeps frame
// records packed; these tests hold both to the plain one-instruction-at-a-time
// behaviour.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/context.hpp"
#include "support/script_fixture.hpp"

namespace zantho::test {
namespace {

// Loops counted up and down, every comparison before a jz (taken and not) and
// before a push, arithmetic into a local and onto the stack, a call whose result
// feeds an addition.
const char* kLoops = R"(
main:
  init_stack 0 3
  push_i8 0
  local_copy 0
up:
  push_stack 0
  push_i8 5
  setl
  jz up_done
  push_stack 0
  push_i8 1
  add
  local_copy 0
  jmp up
up_done:
  push_i8 9
  local_copy 1
down:
  push_stack 1
  push_i32 2
  setg
  jz down_done
  push_stack 1
  push_i8 1
  sub
  local_copy 1
  jmp down
down_done:
  push_stack 0
  push_i8 5
  sete
  push_stack 1
  push_i8 2
  setle
  jz end
  push_stack 0
  push_i8 4
  setge
  jz skip
  push_i8 99
skip:
  push_stack 0
  push_i8 6
  setne
  jz end
  push_stack 0
  call f
  push_return_value
  push_i8 1
  add
  local_copy 2
  push_stack 2
  push_i8 3
  sub
end:
  syscall Halt
.func f 1 0
  push_stack -2
  push_i32 10
  add
  retv
)";

struct EndState {
  std::vector<std::string> stack;
  std::string return_value;
  uint64_t cursor, base, pos;
  bool operator==(const EndState&) const = default;
};

EndState end_state(const Context& c) {
  EndState s{{}, c.return_value.debug(), c.cursor, c.cur_stack_base, c.cur_stack_pos};
  for (const Variant& v : c.stack) s.stack.push_back(v.debug());
  return s;
}

// Runs thread 0 in runs of `budget` instructions until it calls Halt; with
// `bound`, syscalls take the handlers bound ahead instead of going by name.
EndState run_in_slices(ScriptVm& vm, uint64_t budget, bool bound = false) {
  Context& c = vm.thread(0);
  c.state_bits = ThreadState::RUNNING;
  SyscallBindings bindings;
  if (bound) bindings.bind(vm.parser(), vm.world);
  auto halted = [&] { return !vm.world.calls.empty() && vm.world.calls.back().name == "Halt"; };
  for (int guard = 0; guard < 10000 && !halted(); ++guard) {
    uint64_t left = budget;
    std::optional<Error> error;
    StepStop stop = c.run(vm.parser(), vm.world, left, error, bound ? &bindings : nullptr);
    EXPECT_NE(stop, StepStop::Error) << (error ? error->to_string() : "");
    if (stop == StepStop::Error) break;
  }
  return end_state(c);
}

// Functions that return an argument or a local straight after pushing it: an
// Int, a string (copied, the local keeps its own), a value from above the top.
const char* kReturns = R"(
main:
  init_stack 0 2
  push_string "s"
  local_copy 1
  push_i8 3
  call id
  push_return_value
  local_copy 0
  push_stack 1
  call id
  push_return_value
  local_copy 1
  push_i8 4
  push_i8 5
  call second
  push_return_value
  push_stack 0
  add
  local_copy 0
  push_i8 1
  call above
  push_return_value
  syscall Halt
.func id 1 0
  push_stack -2
  retv
.func second 2 1
  push_stack -2
  local_copy 0
  push_stack 0
  retv
.func above 1 1
  push_stack 1
  retv
)";

TEST(RunShortcuts, EveryBudgetSplitEndsAsSingleSteps) {
  const struct {
    const char* program;
    std::vector<std::string> frame;
  } cases[] = {
      {kLoops, {"Int(5)", "Int(2)", "Int(16)", "True", "Int(13)"}},
      {kReturns, {"Int(8)", "ConstString(\"s\", 9)", "Int(5)"}},
  };
  for (const auto& c : cases) {
    ScriptVm reference(c.program);
    const EndState expected = run_in_slices(reference, 1);
    ASSERT_EQ(reference.frame(), c.frame);
    // Budgets that cut each shortcut at every point, and one that never cuts.
    for (uint64_t budget : {2, 3, 4, 5, 6, 7, 1000}) {
      ScriptVm vm(c.program);
      EXPECT_EQ(run_in_slices(vm, budget), expected) << "budget " << budget;
    }
  }
}

// Runs that follow one another, the last jumping back to the first; on the third
// pass local 1 turns into a Float, so the run that starts by pushing it must give
// way to the plain instructions.
const char* kChainedRuns = R"(
main:
  init_stack 0 2
  push_i8 0
  local_copy 0
  push_i8 0
  local_copy 1
loop:
  push_stack 0
  push_i8 4
  setl
  jz done
  push_stack 1
  push_i8 1
  add
  local_copy 1
  push_stack 0
  push_i8 1
  add
  local_copy 0
  push_stack 0
  push_i8 2
  sete
  jz loop
  push_f32 0.5
  local_copy 1
  jmp loop
done:
  syscall Halt
)";

TEST(RunShortcuts, RunsThatFollowEachOtherEndAsSingleSteps) {
  ScriptVm reference(kChainedRuns);
  const EndState expected = run_in_slices(reference, 1);
  ASSERT_EQ(reference.frame(), (std::vector<std::string>{"Int(4)", "Float(2.5)"}));
  for (uint64_t budget : {2, 3, 4, 5, 6, 7, 1000}) {
    ScriptVm vm(kChainedRuns);
    EXPECT_EQ(run_in_slices(vm, budget), expected) << "budget " << budget;
  }
}

// Results kept in locals: a string, an Int copied into the very slot it was
// pushed to (it stays there, above the top), a Nil over a string, and a failed
// call's Nil; the runs cut at every point must end as single steps do.
const char* kKeptResults = R"(
main:
  init_stack 0 3
  push_string "text"
  syscall Ret
  push_return_value
  local_copy 0
  push_string "old"
  local_copy 1
  push_return_value
  local_copy 1
  push_i8 9
  syscall Ret
  syscall Fail
  push_return_value
  local_copy 2
  push_i8 7
  syscall Ret
  push_return_value
  local_copy 3
  syscall Halt
)";

TEST(RunShortcuts, KeptResultsEndAsSingleSteps) {
  ScriptVm reference(kKeptResults);
  const EndState expected = run_in_slices(reference, 1);
  const auto locals = reference.frame();
  ASSERT_EQ(locals.size(), 3u);
  EXPECT_EQ(locals[0].rfind("ConstString(\"text\"", 0), 0u) << locals[0];
  EXPECT_EQ(locals[1], "Nil");
  EXPECT_EQ(locals[2], "Nil");
  EXPECT_EQ(expected.stack[reference.thread(0).cur_stack_base + 3], "Int(7)");
  // Bound handlers are called inside the run, which then keeps the result as well;
  // a name the host leaves unbound goes by name between bound calls.
  for (bool bound : {false, true}) {
    for (const char* unbound : {"", "Ret", "Fail"}) {
      for (uint64_t budget : {1, 2, 3, 4, 5, 1000}) {
        ScriptVm vm(kKeptResults);
        if (*unbound) vm.world.unbound_names.insert(unbound);
        EXPECT_EQ(run_in_slices(vm, budget, bound), expected)
            << "budget " << budget << (bound ? ", bound" : "") << ", unbound " << unbound;
        std::vector<std::string> names;
        for (const auto& call : vm.world.calls) names.push_back(call.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Ret", "Ret", "Fail", "Ret", "Halt"})) << "budget " << budget;
      }
    }
  }
}

// A result kept after a call without arguments passes through a slot above the
// top that still holds an old value (an Int copied onto itself): the pass clears it.
const char* kKeptOverOldValue = R"(
main:
  init_stack 0 1
  push_i8 7
  syscall Ret
  push_return_value
  local_copy 1
  syscall Record0
  push_return_value
  local_copy 0
  syscall Halt
)";

TEST(RunShortcuts, KeptResultClearsTheSlotItPassesThrough) {
  ScriptVm reference(kKeptOverOldValue);
  const EndState expected = run_in_slices(reference, 1);
  const uint64_t base = reference.thread(0).cur_stack_base;
  EXPECT_EQ(expected.stack[base], "Nil");
  EXPECT_EQ(expected.stack[base + 1], "Nil");
  for (bool bound : {false, true}) {
    for (uint64_t budget : {1, 2, 3, 4, 1000}) {
      ScriptVm vm(kKeptOverOldValue);
      EXPECT_EQ(run_in_slices(vm, budget, bound), expected) << "budget " << budget << (bound ? ", bound" : "");
    }
  }
}

// The state after one run() given `budget`.
EndState after_one_run(const char* program, uint64_t budget, bool bound) {
  ScriptVm vm(program);
  Context& c = vm.thread(0);
  c.state_bits = ThreadState::RUNNING;
  SyscallBindings bindings;
  if (bound) bindings.bind(vm.parser(), vm.world);
  uint64_t left = budget;
  std::optional<Error> error;
  EXPECT_NE(c.run(vm.parser(), vm.world, left, error, bound ? &bindings : nullptr), StepStop::Error);
  return end_state(c);
}

// The state single instructions reach on the same budget, spending one per
// instruction and Context::kSyscallCost per syscall, kFailedSyscallCost per one
// that fails (as much of it as is left),
// and stopping where a syscall left thread requests or the thread ended.
EndState after_single_steps(const char* program, uint64_t budget) {
  ScriptVm vm(program);
  Context& c = vm.thread(0);
  c.state_bits = ThreadState::RUNNING;
  for (uint64_t left = budget; left != 0;) {
    const size_t calls = vm.world.calls.size();
    uint64_t one = 1;
    std::optional<Error> error;
    const StepStop stop = c.run(vm.parser(), vm.world, one, error);
    EXPECT_NE(stop, StepStop::Error);
    EXPECT_EQ(one, 0u);
    left -= 1;
    if (vm.world.calls.size() != calls) {
      const bool failed = vm.world.calls.back().name == "Fail";
      left -= std::min(left, (failed ? Context::kFailedSyscallCost : Context::kSyscallCost) - 1);
    }
    if (stop != StepStop::Budget) break;
  }
  return end_state(c);
}

// A budget of N runs exactly N instructions, a syscall counting as
// Context::kSyscallCost, however the runs, chains of runs and kept results
// fall, and stops in the state single instructions on that budget leave.
TEST(RunShortcuts, ABudgetStopsAfterExactlyThatManyInstructions) {
  const char* const names[] = {"loops", "chained runs", "returns", "kept results"};
  const char* const programs[] = {kLoops, kChainedRuns, kReturns, kKeptResults};
  for (size_t i = 0; i < std::size(programs); ++i) {
    const char* program = programs[i];
    for (bool bound : {false, true}) {
      for (uint64_t budget = 1; budget <= 120; ++budget) {
        ASSERT_EQ(after_one_run(program, budget, bound), after_single_steps(program, budget))
            << names[i] << ", budget " << budget << (bound ? ", bound" : "");
      }
      // Budgets that a failing syscall's cost reaches into.
      for (uint64_t budget = Context::kFailedSyscallCost - 60; budget <= 3 * Context::kFailedSyscallCost + 60;
           budget += 7) {
        ASSERT_EQ(after_one_run(program, budget, bound), after_single_steps(program, budget))
            << names[i] << ", budget " << budget << (bound ? ", bound" : "");
      }
    }
  }
}

std::vector<uint8_t> counter_program(const char* op) {
  return assemble_or_fail(std::string("main:\n init_stack 0 1\n push_i8 5\n local_copy 0\n push_stack 0\n"
                                      " push_i8 1\n") +
                          op + "\n local_copy 0\n syscall Halt\n");
}

// Runs a fresh frame of program p on c and returns local 0.
std::string run_counter(Context& c, const Parser& p) {
  testing::RecordingWorld world;
  c.cursor = p.entry_point;
  c.cur_stack_base = 1;
  c.cur_stack_pos = 0;
  uint64_t left = 1000;
  std::optional<Error> error;
  EXPECT_EQ(c.run(p, world, left, error), StepStop::Syscall);
  return c.stack[1].debug();
}

// Both programs hold the same instructions at the same offsets but for add/sub:
// a thread that runs one and then the other must follow the bytes it runs.
TEST(RunShortcuts, FollowTheProgramBeingRun) {
  auto add = Parser::from_bytes(counter_program("add"), Nls::UTF8);
  auto sub = Parser::from_bytes(counter_program("sub"), Nls::UTF8);
  ASSERT_TRUE(add.ok() && sub.ok());
  Context c(0, 0);
  EXPECT_EQ(run_counter(c, *add), "Int(6)");
  EXPECT_EQ(run_counter(c, *sub), "Int(4)");
  EXPECT_EQ(run_counter(c, *add), "Int(6)");
  // A program replaced by another, possibly at the same address.
  for (int i = 0; i < 4; ++i) {
    auto p = Parser::from_bytes(counter_program(i % 2 ? "add" : "sub"), Nls::UTF8);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(run_counter(c, *p), i % 2 ? "Int(6)" : "Int(4)") << i;
  }
}

// Frame records are stored compactly when their fields are small; any record
// keeps every field exactly through copies, moves and an args update.
TEST(RunShortcuts, FrameRecordsKeepEveryField) {
  const SavedStackInfo records[] = {
      {1, 2, 100, 3},
      {0, 0, kRootReturnAddr, 0},
      {0xffff, 0xffff, 0xfffffffe, 0xffffffff},
      {0x10000, 2, 5, 0},                // base too large to pack
      {1, 0x10000, 5, 0},                // pos too large to pack
      {1, 2, 0xffffffff, 0},             // a real address that looks like the root's
      {1, 2, uint64_t(1) << 40, 0},
      {1, 2, 3, uint64_t(1) << 33},
      {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
  };
  for (const SavedStackInfo& r : records) {
    Variant v = Variant::frame(r);
    EXPECT_EQ(v.as_frame(), r);
    Variant copy = v;
    EXPECT_EQ(copy.as_frame(), r);
    Variant moved = std::move(copy);
    EXPECT_EQ(moved.as_frame(), r);
    EXPECT_TRUE(copy.is_nil());
    for (uint64_t args : {uint64_t{7}, uint64_t{1} << 35}) {
      SavedStackInfo want = r;
      want.args = args;
      v.set_frame_args(args);
      EXPECT_EQ(v.as_frame(), want);
      EXPECT_EQ(Variant(v).as_frame(), want);
    }
  }
}

// A restored thread may hold records no call would make; returning through one
// still follows it.
TEST(RunShortcuts, ReturnThroughARecordThatCannotBePacked) {
  ScriptVm vm("main:\n push_i8 1\n push_i8 2\n push_i8 3\n retv\n");
  Context& c = vm.thread(0);
  // A frame at slot 2 whose record sits in slot 1, returning past a huge address.
  c.stack[1] = Variant::frame({0x10000, 0, 4, 0});
  c.cur_stack_base = 2;
  uint64_t left = 100;
  std::optional<Error> error;
  c.state_bits = ThreadState::RUNNING;
  c.run(vm.parser(), vm.world, left, error);
  EXPECT_EQ(c.return_value.debug(), "Int(3)");
  EXPECT_EQ(c.cur_stack_base, 0x10000u);
}

}  // namespace
}  // namespace zantho::test
