// Opcode semantics, run through assembled scripts on the real scheduler.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/script_fixture.hpp"

namespace zantho::test {
namespace {

// The trace switches are read once per process: turn the syscall one on before
// anything reads them. The lines still need the world to ask for them.
[[maybe_unused]] const bool kSyscallSwitchOn = [] {
  // Runs during static initialisation, before any test reads the switches; the last argument
  // replaces any value already set.
  setenv("ZANTHO_TRACE_SYSCALL", "1", 1);
  return true;
}();

// One opcode case: the root frame's values, each as its debug text, once the code has run.
struct FrameCase {
  const char* name;
  const char* code;  // runs in thread 0's root frame, then halts
  std::vector<std::string> frame;
};

class FrameAfterHalt : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameAfterHalt, LeavesExpectedValues) {
  const FrameCase& c = GetParam();
  // pass() returns at the Halt syscall; the jmp after it only gives the script a next instruction.
  ScriptVm vm(std::string("main:\n") + c.code + "\n syscall Halt\n jmp main\n");
  vm.pass();
  EXPECT_EQ(vm.frame(), c.frame);
}

// Some worked results. 7 div -2 gives -3 and -7 modulo 2 gives -1, both rounded toward zero.
// Division by 0 or 0.0, and INT_MIN divided by -1, give Nil. Add and neg wrap, so INT_MAX + 1 is
// INT_MIN and neg INT_MIN stays INT_MIN. Only Nil is false, so 0 counts as true for and/or, and jz
// jumps only on Nil. sete of Int 1 and Float 1.0 is Nil. bittest with bit 32 or -1 is Nil. A table
// key of -1 is stored as 4294967295.
const FrameCase kFrameCases[] = {
    {"nop_and_literals", "nop\n push_nil\n push_true\n push_i32 -5\n push_i16 -2\n push_i8 -1\n push_f32 1.5",
     {"Nil", "True", "Int(-5)", "Int(-2)", "Int(-1)", "Float(1.5)"}},
    {"i16_sign_extends", "push_i16 0xffff\n push_i32 0x7fffffff", {"Int(-1)", "Int(2147483647)"}},
    {"push_top_copies", "push_i8 7\n push_top", {"Int(7)", "Int(7)"}},
    {"return_value_read_once", "push_i8 5\n syscall Ret\n push_return_value\n push_return_value", {"Int(5)", "Nil"}},
    {"neg", "push_i32 -2147483648\n neg\n push_f32 0.0\n neg\n push_i8 3\n neg\n push_true\n neg",
     {"Int(-2147483648)", "Float(-0.0)", "Int(-3)", "True"}},
    {"add_wraps", "push_i32 2147483647\n push_i8 1\n add", {"Int(-2147483648)"}},
    {"sub_mul", "push_i8 3\n push_i8 5\n sub\n push_i8 -4\n push_i8 6\n mul", {"Int(-2)", "Int(-24)"}},
    {"div_mod", "push_i8 7\n push_i8 -2\n div\n push_i8 -7\n push_i8 2\n modulo\n push_i8 1\n push_i8 0\n div",
     {"Int(-3)", "Int(-1)", "Nil"}},
    {"div_min_by_minus_one", "push_i32 -2147483648\n push_i8 -1\n div\n push_i32 -2147483648\n push_i8 -1\n modulo",
     {"Nil", "Nil"}},
    {"mixed_float", "push_i8 1\n push_f32 0.5\n add\n push_f32 1.0\n push_f32 0.0\n div", {"Float(1.5)", "Nil"}},
    {"bittest", "push_i8 5\n push_i8 2\n bittest\n push_i8 5\n push_i8 32\n bittest\n push_i8 5\n push_i8 -1\n bittest",
     {"True", "Nil", "Nil"}},
    {"and_or_truth_of_zero", "push_i8 0\n push_true\n and\n push_nil\n push_i8 0\n or\n push_nil\n push_nil\n or",
     {"True", "True", "Nil"}},
    {"sete_setne", "push_i8 1\n push_f32 1.0\n sete\n push_nil\n push_nil\n sete\n push_i8 1\n push_i8 2\n setne",
     {"Nil", "True", "True"}},
    // setle computes >= and setge computes <=, whatever their names say.
    {"setle_setge_reversed", "push_i8 3\n push_i8 2\n setle\n push_i8 3\n push_i8 2\n setge\n push_i8 2\n push_i8 3\n setge",
     {"True", "Nil", "True"}},
    {"setg_setl", "push_i8 3\n push_i8 2\n setg\n push_i8 3\n push_i8 2\n setl\n push_i8 1\n push_f32 1.5\n setl",
     {"True", "Nil", "True"}},
    {"unordered_compare", "push_i8 1\n push_string \"a\"\n setge\n push_i8 1\n push_string \"a\"\n setl",
     {"True", "Nil"}},
    {"string_concat", "push_string \"a\"\n push_string \"b\"\n add\n push_string \"ab\"\n sete", {"True"}},
    {"jz_only_on_nil", "push_i8 0\n jz skip1\n push_i8 1\nskip1:\n push_nil\n jz skip2\n push_i8 2\nskip2:", {"Int(1)"}},
    {"jmp", "jmp over\n push_i8 1\nover:\n push_i8 2", {"Int(2)"}},
    {"locals", "init_stack 0 2\n push_i8 4\n local_copy 1\n push_stack 1\n push_stack 0",
     {"Nil", "Int(4)", "Int(4)", "Nil"}},
    {"local_table_assign", "init_stack 0 1\n push_i8 9\n local_copy 0\n push_i8 2\n push_i8 9\n pop_local_table 0\n push_stack 0",
     {"Table(Table { table: {2: Int(9)}, count: 1, next_index: 3 })",
      "Table(Table { table: {2: Int(9)}, count: 1, next_index: 3 })"}},
    {"local_table_string_index", "init_stack 0 1\n push_i8 9\n local_copy 0\n push_string \"k\"\n push_i8 1\n pop_local_table 0",
     {"Nil"}},
    {"local_table_read", "init_stack 0 1\n push_i8 -1\n push_i8 9\n pop_local_table 0\n push_i8 -1\n push_local_table 0\n push_i8 3\n push_local_table 0",
     {"Table(Table { table: {4294967295: Int(9)}, count: 1, next_index: 4294967295 })", "Int(9)", "Nil"}},
    {"table_copy_is_deep", "init_stack 0 2\n push_i8 0\n push_i8 1\n pop_local_table 0\n push_stack 0\n local_copy 1\n push_i8 0\n push_i8 2\n pop_local_table 1\n push_i8 0\n push_local_table 0",
     {"Table(Table { table: {0: Int(1)}, count: 1, next_index: 1 })",
      "Table(Table { table: {0: Int(2)}, count: 1, next_index: 1 })", "Int(1)"}},
    {"globals", "push_global 3\n push_i8 6\n pop_global 3\n push_global 3", {"Nil", "Int(6)"}},
    {"global_table_in_area", "push_i8 1\n push_i8 8\n pop_global_table 14\n push_i8 1\n push_global_table 14\n push_string \"x\"\n push_global_table 14",
     {"Int(8)", "Nil"}},
    // Keys beyond both areas hold table elements only once pop_global made them.
    {"global_table_beyond_area", "push_i8 1\n push_i8 8\n pop_global_table 100\n push_global 100\n push_i8 0\n pop_global 100\n push_i8 1\n push_i8 8\n pop_global_table 100\n push_i8 1\n push_global_table 100",
     {"Nil", "Int(8)"}},
    {"global_table_non_int_index", "push_i8 1\n push_i8 8\n pop_global_table 2\n push_nil\n push_i8 8\n pop_global_table 2\n push_global 2",
     {"Nil"}},
};

// Each instance is named from its name field, so a failing case shows which opcode broke.
INSTANTIATE_TEST_SUITE_P(Opcodes, FrameAfterHalt, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With 10 and 20 as arguments, push_stack -3 reads 10, -2 reads 20 and -1 reads the saved frame
// record. Its return_addr of 15 is the 4-byte header offset plus three 2-byte pushes plus the
// 5-byte call.
TEST(Interpreter, CallPassesArgumentsAndRetDropsThem) {
  ScriptVm vm(R"(
main:
  push_i8 99
  push_i8 10
  push_i8 20
  call f
  push_return_value
  syscall Halt
  jmp main
.func f 2 1
  push_stack -3
  push_stack -2
  sub
  syscall Record
  push_stack -1
  syscall Record
  push_i8 42
  retv
)");
  vm.pass();
  EXPECT_EQ(vm.recorded(), (std::vector<std::string>{
                               "Int(-10)", "SavedStackInfo(SavedStackInfo { stack_base: 1, stack_pos: 3, "
                                           "return_addr: 15, args: 2 })"}));
  // The arguments left with the frame; the caller's 99 and the return value remain.
  EXPECT_EQ(vm.frame(), (std::vector<std::string>{"Int(99)", "Int(42)"}));
  // After retv the root frame's base, 1, is back in place.
  EXPECT_EQ(vm.thread(0).cur_stack_base, 1u);
}

TEST(Interpreter, RecursionAndNestedCallsKeepFrames) {
  // fact(n) = n <= 1 ? 1 : n * fact(n - 1)
  ScriptVm vm(R"(
main:
  push_i8 10
  call fact
  push_return_value
  syscall Record
  syscall Halt
  jmp main
.func fact 1 0
  push_stack -2
  push_i8 1
  setg
  jz base
  push_stack -2
  push_stack -2
  push_i8 1
  sub
  call fact
  push_return_value
  mul
  retv
base:
  push_i8 1
  retv
)");
  // fact(10) = 3628800; each level reads its single argument at -2.
  vm.pass();
  EXPECT_EQ(vm.recorded(), std::vector<std::string>{"Int(3628800)"});
  // The last result went to Record, which popped it, so the root frame ends empty.
  EXPECT_TRUE(vm.frame().empty());
}

TEST(Interpreter, SyscallArgumentsComeInPushOrder) {
  ScriptVm vm("main:\n push_i8 1\n push_string \"two\"\n syscall Record2\n syscall Halt\n");
  vm.pass();
  // Record2 and Halt are the two calls the world saw.
  ASSERT_EQ(vm.world.calls.size(), 2u);
  ASSERT_EQ(vm.world.calls[0].args.size(), 2u);
  // args[0] is the first value pushed, not the top of the stack.
  EXPECT_EQ(vm.world.calls[0].args[0].debug(), "Int(1)");
  EXPECT_EQ(vm.world.calls[0].args[1].text(), "two");
  // The syscall took both of its arguments off the stack.
  EXPECT_TRUE(vm.frame().empty());
}

TEST(Interpreter, HandlerErrorLogsAndYieldsNil) {
  // Ret sets the return value to 5. Fail then fails, which replaces that value with Nil and does
  // not stop the pass.
  ScriptVm vm("main:\n push_i8 5\n syscall Ret\n syscall Fail\n push_return_value\n syscall Halt\n");
  vm.pass();
  EXPECT_TRUE(vm.logged("syscall error: handler failed"));
  EXPECT_EQ(vm.frame(), std::vector<std::string>{"Nil"});
}

TEST(Interpreter, SyscallTraceShowsCallAndResult) {
  ScriptVm vm("main:\n push_i8 5\n syscall Ret\n syscall Halt\n");
  // The environment switch is already on; the world's trace flag is the second condition for the
  // lines to appear.
  vm.world.trace = true;
  vm.pass();
  EXPECT_TRUE(vm.logged("syscall: t0 Ret [Int(5)]"));
  EXPECT_TRUE(vm.logged("syscall_ret: Ret -> Int(5)"));
}

TEST(Interpreter, SyscallTraceNeedsTheWorldToAskForIt) {
  ScriptVm vm("main:\n push_i8 5\n syscall Ret\n syscall Halt\n");
  vm.pass();
  // Same script with the world's flag left off, so no call line is logged.
  EXPECT_FALSE(vm.logged("syscall: t0 Ret"));
}

struct ErrorCase {
  const char* name;
  const char* code;
  const char* message;
};

class FailingInstruction : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FailingInstruction, EndsPassWithMessage) {
  const ErrorCase& c = GetParam();
  ScriptVm vm(std::string("main:\n") + c.code + "\n syscall Halt\n jmp main\n");
  // tick() hands back the failing instruction's error, and the failure is also logged.
  auto r = vm.tick();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), c.message);
  EXPECT_TRUE(vm.logged("Error while executing the script: "));
}

// local_copy -1 writes Int(1) over the frame record, so init_stack, ret and retv find no valid
// record; ret's message shows what it found instead. call 3 targets a byte inside the 4-byte
// header offset.
const ErrorCase kErrorCases[] = {
    {"pop_empty", "add", "no top of the stack"},
    {"push_top_empty", "push_top", "no top of the stack"},
    {"negative_frame_index", "push_stack -2", "stack pointer is negative"},
    {"negative_args", "init_stack -1 0", "args count is negative"},
    {"negative_locals", "init_stack 0 -1", "locals count is negative"},
    {"init_stack_without_frame", "push_i8 1\n local_copy -1\n init_stack 0 0", "init_stack: invalid stack frame"},
    {"ret_without_frame", "push_i8 1\n local_copy -1\n ret", "ret: invalid stack frame: Int(1)"},
    {"retv_without_frame", "push_i8 1\n local_copy -1\n push_nil\n retv", "retv: invalid stack frame"},
    {"call_below_code", "call 3", "call: address is not in the code area"},
    {"syscall_absent", "push_i8 1\n syscall 200", "syscall not found: 200"},
    {"table_pop_missing_index", "push_i8 1\n pop_local_table 0", "no top of the stack"},
};

INSTANTIATE_TEST_SUITE_P(Opcodes, FailingInstruction, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Interpreter, FrameIndexBeyondStackFails) {
  std::string code = "main:\n";
  // The root record sits at slot 0 and 127 values fill slots 1 to 127; the call's record takes
  // slot 128, so f's frame starts at 129.
  for (int i = 0; i < 127; ++i) code += " push_nil\n";
  // 129 + 126 = 255 is the last slot, and 129 + 127 = 256 is past it.
  code += " call f\n.func f 0 0\n push_stack 126\n push_stack 127\n";
  ScriptVm vm(code);
  auto r = vm.tick();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "stack pointer out of bounds");
  EXPECT_EQ(vm.thread(0).cur_stack_base, 129u);
  EXPECT_EQ(vm.frame(), std::vector<std::string>{"Nil"});  // slot 255 was in range
}

TEST(Interpreter, CallToHeaderOffsetFailsAndLeavesStack) {
  // end lies where the header begins, outside the code area, so the call is refused without
  // changing the stack.
  ScriptVm vm("main:\n push_i8 4\n call end\n syscall Halt\nend:\n");
  auto r = vm.tick();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "call: address is not in the code area");
  EXPECT_EQ(vm.frame(), std::vector<std::string>{"Int(4)"});
}

TEST(Interpreter, AbsentSyscallLeavesArgumentsAndThreadGoesOnNextPass) {
  ScriptVm vm("main:\n push_i8 1\n syscall 200\n push_i8 2\n syscall Record\n syscall Halt\n");
  // The tick fails at syscall 200, which has no table entry.
  ASSERT_FALSE(vm.tick().ok());
  // The failed syscall leaves its argument in place.
  EXPECT_EQ(vm.frame(), std::vector<std::string>{"Int(1)"});
  vm.pass();  // continues after the failed instruction
  EXPECT_EQ(vm.recorded(), std::vector<std::string>{"Int(2)"});
}

TEST(Interpreter, StackHolds255ValuesAboveTheRootRecord) {
  std::string code = "main:\n";
  // Slot 0 holds the root record, so 255 values fill slots 1 to 255 and the 256th push fails.
  for (int i = 0; i < 256; ++i) code += " push_nil\n";
  ScriptVm vm(code);
  auto r = vm.tick();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "push: stack is unable to grow to the position: 256");
  EXPECT_EQ(vm.thread(0).cur_stack_pos, 255u);
}

TEST(Interpreter, RootReturnEndsThreadAndStopsAll) {
  // Thread 1 starts at t (address 15), then thread 0 returns from its root frame.
  ScriptVm vm("main:\n push_i8 1\n push_i32 15\n syscall ThreadStart\n ret\nt:\n syscall Halt\n jmp t\n");
  vm.pass();
  EXPECT_EQ(vm.world.calls.back().name, "ThreadStart");
  EXPECT_EQ(vm.thread(1).state_bits, 0u);
  // On the second pass thread 0 runs ret in its root frame, which ends thread 0 and sets the
  // scheduler's halted flag.
  vm.pass();
  EXPECT_TRUE(vm.logged("Thread 0 is exiting"));
  EXPECT_EQ(vm.thread(0).state_bits, 0u);
  EXPECT_TRUE(vm.runner.threads().halted);
}

TEST(Interpreter, RetvFromRootKeepsValueAndCursorAllOnes) {
  ScriptVm vm("main:\n push_i8 8\n retv\n");
  Context& c = vm.thread(0);
  std::optional<Error> err;
  // A budget of 2 covers exactly push_i8 and retv.
  uint64_t budget = 2;
  EXPECT_EQ(c.run(vm.parser(), vm.world, budget, err), StepStop::Exit);
  EXPECT_TRUE(c.should_exit);
  // The root frame has no caller, so the cursor is left at kRootReturnAddr while the returned
  // value is kept.
  EXPECT_EQ(c.cursor, kRootReturnAddr);
  EXPECT_EQ(c.return_value.debug(), "Int(8)");
}

TEST(Interpreter, ConstStringCarriesLiteralOffset) {
  ScriptVm vm("main:\n push_string \"hi\"\n syscall Halt\n");
  vm.pass();
  // 4-byte header offset, opcode, length byte: the text starts at 6.
  EXPECT_EQ(vm.frame(), std::vector<std::string>{"ConstString(\"hi\", 6)"});
}

}  // namespace
}  // namespace zantho::test

namespace zantho::test {
namespace {

// Running many instructions at once takes shortcuts for common sequences; the
// end state must match executing the same program one instruction at a time.
TEST(Interpreter, BatchedRunMatchesSingleSteps) {
  // The program covers add overflow, comparisons, a string plus an int, a wrapping multiply and a
  // call, which are the sequences a batched run may shortcut.
  const char* program = R"(
main:
  init_stack 0 3
  push_i32 2147483647
  local_copy 0
  push_string "s"
  local_copy 2
  push_stack 0
  push_i8 1
  add
  push_stack 0
  push_i32 -5
  setl
  push_stack 0
  push_i8 7
  setge
  push_stack 0
  push_i8 3
  sub
  push_stack 2
  push_i8 1
  add
  push_stack 0
  push_i8 9
  mul
  push_stack 1
  push_i8 1
  setle
  push_stack 0
  call f
  push_return_value
  syscall Halt
.func f 1 1
  push_stack -2
  push_i32 100
  setne
  retv
)";
  ScriptVm batched(program);
  batched.pass();
  ScriptVm stepped(program);
  Context& c = stepped.thread(0);
  // Steps one instruction at a time until the world has seen its first syscall, Halt; the limit of
  // 200 ends the loop if Halt never comes.
  for (int i = 0; i < 200 && stepped.world.calls.empty(); ++i) {
    auto st = c.execute(stepped.parser(), stepped.world);
    ASSERT_TRUE(st.ok()) << st.error().to_string();
  }
  EXPECT_EQ(batched.frame(), stepped.frame());
  // Some worked values. INT_MAX + 1 wraps to INT_MIN, and INT_MAX - 3 = 2147483644. INT_MAX * 9
  // wraps to 2147483639. "s" + 1 is Nil. The string's text sits at 16, after the 4-byte header
  // offset, init_stack (3), push_i32 (5), local_copy (2), the opcode and the length byte.
  EXPECT_EQ(batched.frame(),
            (std::vector<std::string>{"Int(2147483647)", "Nil", "ConstString(\"s\", 16)", "Int(-2147483648)", "Nil",
                                      "Nil", "Int(2147483644)", "Nil", "Int(2147483639)", "True", "True"}));
  // Every slot is compared, including those above the top, so a shortcut that leaves different
  // leftovers also fails.
  for (size_t i = 0; i < Context::kStackSize; ++i)
    EXPECT_EQ(batched.thread(0).stack[i].debug(), c.stack[i].debug()) << i;
}

TEST(Interpreter, BatchedRunMatchesSingleStepsWithLocalStores) {
  // Results stored into a local, into the slot being popped, and into the slot above it.
  const char* program = R"(
main:
  init_stack 0 2
  push_i8 5
  local_copy 0
  push_stack 0
  push_i8 3
  add
  local_copy 1
  push_stack 1
  push_i32 100
  setg
  local_copy 2
  push_stack 0
  push_i8 1
  sub
  local_copy 3
  push_stack 3
  push_i8 2
  sub
  local_copy 2
  push_stack 0
  push_i8 9
  sete
  local_copy 4
  push_i8 4
  syscall Ret
  push_return_value
  push_i8 2
  add
  local_copy 0
  push_return_value
  local_copy 1
  push_i8 7
  syscall Ret
  push_return_value
  push_i8 7
  sete
  syscall Halt
)";
  ScriptVm batched(program);
  batched.pass();
  ScriptVm stepped(program);
  Context& c = stepped.thread(0);
  // This program makes Ret calls before Halt, so the loop runs until the last call seen is Halt.
  for (int i = 0; i < 200 && (stepped.world.calls.empty() || stepped.world.calls.back().name != "Halt"); ++i) {
    auto st = c.execute(stepped.parser(), stepped.world);
    ASSERT_TRUE(st.ok()) << st.error().to_string();
  }
  EXPECT_EQ(batched.thread(0).cur_stack_pos, c.cur_stack_pos);
  EXPECT_EQ(batched.thread(0).return_value.debug(), c.return_value.debug());
  for (size_t i = 0; i < Context::kStackSize; ++i)
    EXPECT_EQ(batched.thread(0).stack[i].debug(), c.stack[i].debug()) << i;
  // Local 0 is 4 + 2 = 6. Local 1 gets Nil because the return value was already read once. The top
  // value comes from 7 sete 7.
  EXPECT_EQ(batched.frame(), (std::vector<std::string>{"Int(6)", "Nil", "True"}));
}

}  // namespace
}  // namespace zantho::test
