// Thread snapshots: a capture applies back exactly; damaged ones are refused whole.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "support/script_fixture.hpp"
#include "vm/thread_manager.hpp"

namespace zantho::test {
namespace {

// The main thread stops at ThreadWait 30 before Record, so one pass leaves it paused with 30 ms to
// wait and nothing recorded yet. The tests capture at that point.
constexpr const char* kProgram = R"(
main:
  init_stack 0 1
  push_i8 0
  push_i8 5
  pop_local_table 0
  push_i8 30
  syscall ThreadWait
  push_i8 1
  syscall Record
  syscall Halt
  jmp main
)";

// A capture taken mid-wait must apply into a second VM built from the same program and resume
// exactly there. The same frame, the same 30 ms wait left, and after 30 ms more a single Record of
// Int(1). The second argument is the code-end bound, which the load hook below also takes as
// load_code_end.
TEST(ThreadSnapshot, CaptureThenApplyResumesWhereItWas) {
  ScriptVm vm(kProgram);
  vm.pass();
  ThreadManagerSnapshotV1 snap = vm.runner.threads().capture_snapshot_v1();
  // These tests rely on a capture always holding 32 contexts, each with a full 256-slot stack,
  // whether or not the thread runs.
  ASSERT_EQ(snap.contexts.size(), 32u);
  EXPECT_EQ(snap.contexts[0].stack.size(), 256u);

  ScriptVm other(kProgram);
  ASSERT_TRUE(other.runner.threads().apply_snapshot_v1(snap, other.parser().header_offset).ok());
  EXPECT_EQ(other.frame(), vm.frame());
  EXPECT_EQ(other.thread(0).wait_ms, 30u);
  other.pass(30);
  EXPECT_EQ(other.recorded(), std::vector<std::string>{"Int(1)"});
}

// Only the low five bits of state_bits survive an apply. For example, 0xffffffe3 ends in the bits
// 00011, which leaves 3.
TEST(ThreadSnapshot, StateBitsAreMaskedToTheirFiveBits) {
  ScriptVm vm(kProgram);
  auto snap = vm.runner.threads().capture_snapshot_v1();
  snap.contexts[0].state_bits = 0xffffffe3;
  ASSERT_TRUE(vm.runner.threads().apply_snapshot_v1(snap, vm.parser().header_offset).ok());
  EXPECT_EQ(vm.thread(0).state_bits, 3u);
}

// One named way to spoil a snapshot. The name becomes the test's suffix, and apply mutates a copy
// of a good capture.
struct Damage {
  const char* name;
  std::function<void(ThreadManagerSnapshotV1&)> apply;
};

class DamagedSnapshot : public ::testing::TestWithParam<Damage> {};

// Each damage must make apply fail and leave the manager untouched. The check compares the context
// count and thread 0's cursor and wait_ms before and after the refused call.
TEST_P(DamagedSnapshot, IsRefusedAndChangesNothing) {
  ScriptVm vm(kProgram);
  vm.pass();
  auto before = vm.runner.threads().capture_snapshot_v1();
  auto snap = before;
  GetParam().apply(snap);
  auto st = vm.runner.threads().apply_snapshot_v1(snap, vm.parser().header_offset);
  EXPECT_FALSE(st.ok());
  auto after = vm.runner.threads().capture_snapshot_v1();
  EXPECT_EQ(after.contexts.size(), 32u);
  EXPECT_EQ(after.contexts[0].cursor, before.contexts[0].cursor);
  EXPECT_EQ(after.contexts[0].wait_ms, before.contexts[0].wait_ms);
}

// Each entry breaks one rule apply checks: a context count other than 32, ids out of order, a
// current_id outside 0..31, a stack shorter than 256 slots, a stack base of 0 or above 256, or a
// position at 256 or wrapped. The rest are cursors outside the code and a value nested 2000 tables
// deep.
const Damage kDamages[] = {
    {"twenty_contexts", [](auto& s) { s.contexts.resize(20); }},
    {"thirty_three_contexts", [](auto& s) { s.contexts.push_back(s.contexts[0]); }},
    {"ids_out_of_order", [](auto& s) { std::swap(s.contexts[3], s.contexts[4]); }},
    {"current_id_out_of_range", [](auto& s) { s.current_id = 32; }},
    {"short_stack", [](auto& s) { s.contexts[1].stack.resize(10); }},
    {"base_zero", [](auto& s) { s.contexts[0].cur_stack_base = 0; }},
    {"base_beyond_stack", [](auto& s) { s.contexts[0].cur_stack_base = 257; }},
    {"pos_beyond_stack", [](auto& s) { s.contexts[0].cur_stack_pos = 256; }},
    {"pos_wraps", [](auto& s) { s.contexts[0].cur_stack_pos = ~uint64_t{0}; }},
    {"live_cursor_in_header", [](auto& s) { s.contexts[0].cursor = 1u << 20; }},
    {"live_cursor_below_code", [](auto& s) { s.contexts[0].cursor = 2; }},
    {"tables_nested_too_deep",
     [](auto& s) {
       // Each turn wraps the previous value as key 0 of a new table. Moving instead of copying
       // keeps the build linear.
       Variant v;
       for (int i = 0; i < 2000; ++i) {
         Table t;
         t.assign(0, std::move(v));
         v = Variant::table(std::move(t));
       }
       s.contexts[5].stack[3] = std::move(v);
     }},
};

// The generator turns each entry's name into the test name, so a failure reads as, for example,
// DamagedSnapshot/IsRefusedAndChangesNothing/base_zero.
INSTANTIATE_TEST_SUITE_P(ThreadSnapshot, DamagedSnapshot, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused snapshot given to the load hook only sets an error status. The 32 threads stay as they
// were, and the script still finishes its wait and records Int(1).
TEST(ThreadSnapshot, LoadHookRefusingASnapshotKeepsTheGameRunning) {
  ScriptVm vm(kProgram);
  vm.pass();
  auto snap = vm.runner.threads().capture_snapshot_v1();
  snap.contexts.resize(20);
  vm.world.load_snapshot = snap;
  vm.world.load_code_end = vm.parser().header_offset;
  vm.world.load_slot = 1;
  // This pass is where the queued load through the world fields is attempted.
  vm.pass();
  ASSERT_TRUE(vm.world.load_status);
  EXPECT_FALSE(vm.world.load_status->ok());
  EXPECT_EQ(vm.runner.threads().contexts.size(), 32u);
  vm.pass(30);
  EXPECT_EQ(vm.recorded(), std::vector<std::string>{"Int(1)"});
}

// Threads start again in the storage they hold: whatever a thread left on its
// stack and in its registers, a start or a stop leaves it as a new one.
TEST(ThreadSnapshot, AThreadStartedOrStoppedAgainIsAsNew) {
  // Flattens every field and every stack slot into one string, so a single comparison covers the
  // whole context.
  auto as_text = [](const ContextSnapshotV1& c) {
    std::string out = fmt::format("{} {} {} {} {} {} {} {} {} {} {}|", c.id, c.cursor, c.cur_stack_pos,
                                  c.cur_stack_base, c.start_addr, c.return_value.debug(), c.state_bits, c.wait_ms,
                                  c.sleep_ms, c.should_exit, c.should_break);
    for (const Variant& v : c.stack) out += v.debug() + ",";
    return out;
  };
  // Both paths run on a dirtied thread 3: a restart at a new address (60) and a stop.
  for (bool start : {true, false}) {
    ThreadManager used, fresh;
    // Thread 3 starts at 40, then gets stack values, a return value, a cursor, timers and an exit
    // flag. A reset must clear all of them.
    used.thread_start(3, 40);
    Context& c = used.context(3);
    ASSERT_TRUE(c.push(Variant::string("left over")).ok());
    ASSERT_TRUE(c.push(Variant::integer(7)).ok());
    c.return_value = Variant::integer(9);
    c.cursor = 77;
    c.wait_ms = 5;
    c.sleep_ms = 6;
    c.should_exit = true;
    if (start) {
      used.thread_start(3, 60);
      fresh.thread_start(3, 60);
    } else {
      used.stop_thread(3);
      fresh.stop_thread(3);
    }
    // The reference is a manager where thread 3 only ever had the same final start or stop.
    EXPECT_EQ(as_text(used.capture_snapshot_v1().contexts[3]), as_text(fresh.capture_snapshot_v1().contexts[3]))
        << (start ? "started" : "stopped");
  }
}

}  // namespace
}  // namespace zantho::test
