// The scheduler's passes: waits, sleeps, thread control, save and load hooks, and
// the ways a broken script is contained.
#include <gtest/gtest.h>

#include "support/script_fixture.hpp"

namespace zantho::test {
namespace {

using Strings = std::vector<std::string>;

TEST(Scheduler, WaitCountsDownAcrossPassesAndWakesInThePassThatEndsIt) {
  ScriptVm vm("main:\n push_i8 100\n syscall ThreadWait\n push_i8 1\n syscall Record\n syscall Halt\n");
  vm.pass();
  EXPECT_EQ(vm.thread(0).wait_ms, 100u);
  for (uint64_t left : {84u, 68u, 52u, 36u, 20u, 4u}) {
    vm.pass();
    EXPECT_EQ(vm.thread(0).wait_ms, left);
    EXPECT_TRUE(vm.recorded().empty());
  }
  vm.pass();  // 4 <= 16: wakes and runs in this same pass
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
  EXPECT_EQ(vm.thread(0).wait_ms, 0u);
}

TEST(Scheduler, ZeroWaitWakesAtNextPassEvenWithZeroMs) {
  ScriptVm vm("main:\n push_i8 0\n syscall ThreadWait\n push_i8 1\n syscall Record\n syscall Halt\n");
  vm.pass();
  EXPECT_TRUE(vm.recorded().empty());
  vm.pass(0);
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
}

TEST(Scheduler, NextAndHaltResumeAtTheFollowingInstruction) {
  ScriptVm vm(
      "main:\n push_i8 1\n syscall Record\n syscall ThreadNext\n push_i8 2\n syscall Record\n syscall Halt\n"
      " push_i8 3\n syscall Record\n syscall Halt\n");
  vm.pass();
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
  EXPECT_FALSE(vm.runner.threads().halted);
  vm.pass();
  EXPECT_EQ(vm.recorded(), (Strings{"Int(1)", "Int(2)"}));
  EXPECT_TRUE(vm.runner.threads().halted);
  vm.pass();
  EXPECT_EQ(vm.recorded(), (Strings{"Int(1)", "Int(2)", "Int(3)"}));
}

TEST(Scheduler, RaiseWakesASleeperAndEndsTheRaisingSlice) {
  // Thread 0 starts thread 3 (which sleeps for a second), then raises it.
  ScriptVm vm(R"(
main:
  push_i8 3
  push_i32 sleeper
  syscall ThreadStart
  syscall ThreadNext
  push_i8 3
  syscall ThreadRaise
  push_i8 9
  syscall Record
  push_i8 5
  syscall ThreadRaise
  syscall Halt
  jmp main
sleeper:
  push_i32 1000
  syscall ThreadSleep
  push_i8 33
  syscall Record
  syscall Halt
)");
  vm.pass();
  EXPECT_EQ(vm.thread(3).state_bits, ThreadState::SLEEP);
  EXPECT_EQ(vm.thread(3).sleep_ms, 1000u);
  vm.pass();  // thread 0 raises 3; its slice ends before recording 9; thread 3 runs this pass
  EXPECT_EQ(vm.recorded(), Strings{"Int(33)"});
  EXPECT_EQ(vm.thread(3).sleep_ms, 1000u);
  vm.pass();  // raising a thread that does not sleep changes nothing but still ends the slice
  EXPECT_EQ(vm.recorded(), (Strings{"Int(33)", "Int(9)"}));
  vm.pass();
  EXPECT_EQ(vm.world.calls.back().name, "Halt");
}

TEST(Scheduler, TextResumeBetweenPassesNeedsTheWaitToEndToo) {
  ScriptVm vm(
      "main:\n push_i8 0\n syscall TextSuspend\n push_i8 50\n syscall ThreadWait\n push_i8 1\n syscall Record\n"
      " syscall Halt\n");
  vm.pass();
  EXPECT_EQ(vm.thread(0).state_bits, ThreadState::TEXT_SUSPEND);
  vm.world.requests.push(ThreadRequest::TextResume, 0);
  vm.pass();  // resumed before any thread runs: it runs and starts waiting
  EXPECT_EQ(vm.thread(0).state_bits, ThreadState::WAIT);
  // Suspended again while waiting: the wait ends, the suspension holds.
  vm.thread(0).state_bits |= ThreadState::TEXT_SUSPEND;
  vm.pass(100);
  EXPECT_TRUE(vm.recorded().empty());
  EXPECT_EQ(vm.thread(0).state_bits, ThreadState::RUNNING | ThreadState::TEXT_SUSPEND);
  vm.world.requests.push(ThreadRequest::TextResume, 0);
  vm.pass();
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
}

TEST(Scheduler, ExitOfThreadZeroStopsEveryThreadAndDropsTextRequests) {
  ScriptVm vm(R"(
main:
  push_i8 2
  push_i32 worker
  syscall ThreadStart
  syscall ThreadNext
  push_nil
  syscall ThreadExit
  syscall Halt
worker:
  push_i8 7
  syscall ThreadSleep
  jmp worker
)");
  vm.pass();
  EXPECT_TRUE(vm.thread(2).state_bits & ThreadState::SLEEP);
  vm.pass();
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(vm.thread(i).state_bits, 0u) << i;
  EXPECT_TRUE(vm.runner.threads().halted);
  EXPECT_EQ(vm.world.released.back(), 0u);
}

TEST(Scheduler, CancelTextRequestsKeepsOtherRequestsInOrder) {
  ThreadWrapper q;
  q.push(ThreadRequest::TextSuspend, 2);
  q.push(ThreadRequest::Wait, 5);
  q.push(ThreadRequest::TextResume, 3);
  q.push(ThreadRequest::TextResume, 2);
  q.push(ThreadRequest::Raise, 2);
  q.cancel_text_requests(2);
  EXPECT_EQ(std::vector<ThreadRequest>(q.requests().begin(), q.requests().end()),
            (std::vector<ThreadRequest>{{1, 5, 0}, {7, 3, 0}, {4, 2, 0}}));
  q.cancel_text_requests(0);  // thread 0 stands for every thread
  EXPECT_EQ(q.size(), 2u);
}

TEST(Scheduler, StartingThreadZeroFromAnotherThreadRestartsEverything) {
  ScriptVm vm(R"(
main:
  push_i8 5
  push_i32 t5
  syscall ThreadStart
  push_i8 1
  syscall Record
  syscall Halt
  jmp main
t5:
  push_i8 0
  push_i32 main
  syscall ThreadStart
  push_i8 55
  syscall Record
  syscall Halt
)");
  vm.pass();
  // Thread 5 restarted thread 0: its own slice ended at once, thread 0 waits for the next pass.
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
  for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(vm.thread(i).state_bits, 0u) << i;
  EXPECT_EQ(vm.thread(0).state_bits, ThreadState::RUNNING);
  EXPECT_EQ(vm.thread(0).cursor, 4u);
  vm.pass();
  EXPECT_EQ(vm.recorded(), (Strings{"Int(1)", "Int(1)"}));
}

TEST(Scheduler, DissolveWaitHoldsWhileATransitionRuns) {
  ScriptVm vm("main:\n syscall DissolveWait\n push_i8 1\n syscall Record\n syscall Halt\n");
  vm.world.dissolve_type = 2;
  vm.pass();
  vm.pass();
  EXPECT_TRUE(vm.recorded().empty());
  vm.world.dissolve_type = 1;  // a static screen counts as done
  vm.pass(0);
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
}

TEST(Scheduler, PausedPassesLeaveCountdownsAlone) {
  ScriptVm vm("main:\n push_i8 100\n syscall ThreadWait\n syscall Halt\n");
  vm.pass();
  vm.world.paused = true;
  for (int i = 0; i < 10; ++i) vm.pass();
  EXPECT_EQ(vm.thread(0).wait_ms, 100u);
}

TEST(Scheduler, LoadEndsThePassBeforeAnyThreadRuns) {
  ScriptVm vm("main:\n push_i8 1\n syscall Record\n syscall Halt\n jmp main\n");
  vm.world.load_slot = 7;
  vm.pass();
  EXPECT_EQ(vm.world.loads, std::vector<uint32_t>{7});
  EXPECT_TRUE(vm.world.calls.empty());
  vm.pass();
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
}

TEST(Scheduler, PendingSaveTakesTheSnapshotOfTheLastPass) {
  ScriptVm vm("main:\n push_i8 1\n syscall Record\n syscall ThreadNext\n push_i8 2\n syscall Record\n syscall Halt\n");
  vm.world.save_pending = true;
  vm.pass();
  ASSERT_TRUE(vm.world.snapshot);
  const uint64_t first_cursor = vm.world.snapshot->contexts[0].cursor;
  vm.pass();
  EXPECT_EQ(vm.world.snapshots_stored, 3);  // start of pass 1, end of pass 1, end of pass 2
  EXPECT_GT(vm.world.snapshot->contexts[0].cursor, first_cursor);
  EXPECT_TRUE(vm.world.snapshot->halted);
}

TEST(Scheduler, ExitModeBecomesReadyWhenItsThreadHasEnded) {
  ScriptVm vm("main:\n syscall ExitMode\n push_i8 1\n syscall Record\n ret\n");
  vm.pass();
  EXPECT_FALSE(vm.world.exit_ready);
  vm.pass();
  EXPECT_TRUE(vm.world.exit_ready);
}

// A script fault stops the script without ending the process.
TEST(ScriptFaults, InvalidOpcodeStopsEveryThreadAndEndsTheGame) {
  ScriptVm vm(R"(
main:
  push_i8 1
  push_i32 worker
  syscall ThreadStart
  syscall ThreadNext
  .byte 0x28
worker:
  push_i8 100
  syscall ThreadWait
  jmp worker
)");
  vm.pass();
  EXPECT_EQ(vm.thread(1).state_bits, ThreadState::WAIT);
  vm.pass();
  EXPECT_TRUE(vm.logged("unknown opcode: 0x28 @ 0x000011, thread: 0"));
  EXPECT_TRUE(vm.logged("backtrace for context: 0"));
  EXPECT_TRUE(vm.world.ended);
  EXPECT_TRUE(vm.runner.script_ended());
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(vm.thread(i).state_bits, 0u) << i;
  const size_t calls = vm.world.calls.size();
  vm.pass();
  EXPECT_EQ(vm.world.calls.size(), calls);
}

TEST(ScriptFaults, CursorLeavingTheCodeAreaStopsOnlyThatThreadOnce) {
  ScriptVm vm(R"(
main:
  push_i8 1
  push_i32 worker
  syscall ThreadStart
  syscall ThreadNext
  jmp 0x100000
worker:
  push_i8 1
  syscall Record
  syscall ThreadNext
  jmp worker
)");
  vm.pass();
  vm.pass();  // thread 0 jumps out of the code: stopped; thread 1 still runs this pass
  EXPECT_EQ(vm.count_logged("left the code area at 0x100000"), 1);
  EXPECT_EQ(vm.thread(0).state_bits, 0u);
  EXPECT_EQ(vm.recorded().size(), 2u);
  vm.pass();
  vm.pass();
  EXPECT_EQ(vm.recorded().size(), 4u);
  EXPECT_EQ(vm.count_logged("left the code area"), 1);
}

TEST(ScriptFaults, StartAtAddressOutsideTheCodeStopsThatThread) {
  ScriptVm vm("main:\n push_i8 4\n push_i32 3\n syscall ThreadStart\n syscall Halt\n jmp main\n");
  vm.pass();
  EXPECT_EQ(vm.thread(4).state_bits, 0u);
  EXPECT_EQ(vm.count_logged("thread 4 left the code area at 0x3"), 1);
}

TEST(ScriptFaults, RunawayLoopEndsItsSliceWithAWarning) {
  ScriptVm vm(R"(
main:
  push_i8 1
  push_i32 worker
  syscall ThreadStart
spin:
  jmp spin
worker:
  push_i8 1
  syscall Record
  syscall Halt
  jmp worker
)");
  // Room for the worker's two calls.
  vm.runner.set_slice_budget(5 * Context::kSyscallCost);
  vm.pass();
  EXPECT_TRUE(vm.logged(fmt::format("thread 0 spent its budget of {} instructions", 5 * Context::kSyscallCost)));
  EXPECT_EQ(vm.recorded().size(), 1u);  // thread 1 still had its turn
  vm.pass();
  EXPECT_EQ(vm.recorded().size(), 2u);
  EXPECT_EQ(vm.thread(0).state_bits, ThreadState::RUNNING);
}

// A loop of syscalls that never yields spends the same budget, each call as
// Context::kSyscallCost instructions (kFailedSyscallCost when it fails),
// whichever way its calls go.
TEST(ScriptFaults, SyscallLoopEndsItsSliceWithAWarning) {
  enum class Path { Bound, ByName, Traced, Failing };
  for (Path path : {Path::Bound, Path::ByName, Path::Traced, Path::Failing}) {
    const std::string call = path == Path::Failing ? "Fail" : "Record0";
    ScriptVm vm(R"(
main:
  push_i8 1
  push_i32 worker
  syscall ThreadStart
spin:
  syscall )" + call + R"(
  jmp spin
worker:
  push_i8 1
  syscall Record
  syscall Halt
  jmp worker
)");
    if (path == Path::ByName) vm.world.unbound_names.insert(call);
    vm.world.trace = path == Path::Traced;
    // A name the host left unbound is one it does not know: it costs as a failure.
    const bool fails = path == Path::Failing || path == Path::ByName;
    const uint64_t cost = fails ? Context::kFailedSyscallCost : Context::kSyscallCost;
    vm.runner.set_slice_budget(10 * cost);
    vm.pass();
    // About ten calls with their jumps (ThreadStart took its share), not the
    // many more that counting each call as one instruction allows.
    const size_t first = vm.recorded(call).size();
    EXPECT_TRUE(first >= 9 && first <= 10) << first << ", path " << int(path);
    EXPECT_EQ(vm.count_logged("thread 0 spent its budget"), 1) << int(path);
    EXPECT_EQ(vm.recorded().size(), 1u) << int(path);  // thread 1 still had its turn
    vm.pass();
    const size_t second = vm.recorded(call).size() - first;
    EXPECT_TRUE(second >= 9 && second <= 10) << second << ", path " << int(path);
    EXPECT_EQ(vm.thread(0).state_bits, ThreadState::RUNNING) << int(path);
  }
}

TEST(ScriptFaults, ThreadIdsOutsideTheTableAreIgnored) {
  ScriptVm vm(
      "main:\n push_i8 40\n push_i32 4\n syscall ThreadStart\n push_i8 99\n syscall TextSuspend\n push_i8 1\n"
      " syscall Record\n syscall Halt\n");
  vm.pass();
  EXPECT_TRUE(vm.logged("for thread 40 ignored"));
  EXPECT_TRUE(vm.logged("for thread 99 ignored"));
  vm.pass();
  EXPECT_EQ(vm.recorded(), Strings{"Int(1)"});
}

}  // namespace
}  // namespace zantho::test
