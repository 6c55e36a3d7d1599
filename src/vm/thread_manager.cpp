/*
 * Holds kThreadCount script thread contexts, each created at construction with an id equal to its
 * index. Threads are started and stopped in place, so every index stays a valid id. Thread 0 acts
 * for the whole machine: starting it first stops every thread and clears halted, and exiting it
 * stops every thread and sets halted. Snapshots copy every context field out. Applying one checks
 * all contexts against the stack size, the code end and the table depth cap, then assigns them.
 */
#include "vm/thread_manager.hpp"

#include <fmt/format.h>

namespace zantho {

// Built at address 0 with should_break set.
Context stopped_context(uint32_t id) {
  Context c(0, id);
  c.should_break = true;
  return c;
}

ThreadManager::ThreadManager() {
  contexts.reserve(kThreadCount);
  for (uint32_t i = 0; i < kThreadCount; ++i) contexts.emplace_back(0, i);
}

void ThreadManager::stop_all() {
  for (uint32_t i = 0; i < contexts.size(); ++i) stop_thread(i);
}

void ThreadManager::thread_start(uint32_t id, uint32_t addr) {
  if (!valid_id(id)) return;
  if (id == 0) {
    halted = false;
    // This stops thread 0 as well, but the restart below brings it back, so only the other threads
    // stay stopped.
    stop_all();
  }
  Context& c = contexts[id];
  c.restart(addr);
  c.state_bits = ThreadState::RUNNING;
}

void ThreadManager::stop_thread(uint32_t id) {
  if (!valid_id(id)) return;
  // Started again in place: a script that starts and ends threads in a loop
  // must not cost a fresh stack per thread.
  contexts[id].restart(0);
  contexts[id].should_break = true;
}

void ThreadManager::thread_exit(std::optional<uint32_t> id) {
  // With no id the target is the current thread, current_id; an explicit 0, or an exit from thread
  // 0 itself, halts everything.
  uint32_t target = id.value_or(current_id);
  if (target == 0) {
    stop_all();
    halted = true;
    return;
  }
  stop_thread(target);
}

ThreadManagerSnapshotV1 ThreadManager::capture_snapshot_v1() const {
  ThreadManagerSnapshotV1 s;
  s.current_id = current_id;
  s.halted = halted;
  s.contexts.reserve(contexts.size());
  for (const Context& c : contexts) {
    s.contexts.push_back(ContextSnapshotV1{c.id, c.stack, c.cursor, c.cur_stack_pos, c.cur_stack_base,
                                           c.start_addr, c.return_value, c.state_bits, c.wait_ms, c.sleep_ms,
                                           c.should_exit, c.should_break});
  }
  return s;
}

namespace {
Status check_context(const ContextSnapshotV1& r, uint32_t index, uint64_t code_end) {
  const uint64_t n = Context::kStackSize;
  if (r.id != index) return Error(fmt::format("context {} has id {}", index, r.id));
  if (r.stack.size() != n) return Error(fmt::format("context {} has {} stack slots", index, r.stack.size()));
  // Base must lie in 1..n and pos must fit above it. Subtracting instead of adding base + pos
  // keeps values near 2^64 from wrapping. With base n, only pos 0 passes.
  if (r.cur_stack_base < 1 || r.cur_stack_base > n || r.cur_stack_pos > n - r.cur_stack_base)
    return Error(fmt::format("context {} frame (base {}, pos {}) is outside the stack", index, r.cur_stack_base,
                             r.cur_stack_pos));
  // A context with any of the low five state bits set must point into the code area; other
  // contexts may hold any cursor.
  if ((r.state_bits & 0x1f) != 0 && !(r.cursor >= 4 && r.cursor < code_end))
    return Error(fmt::format("context {} cursor {:#x} is outside the code area", index, r.cursor));
  for (const Variant& v : r.stack)
    if (v.depth() > kMaxTableDepth) return Error(fmt::format("context {} holds tables nested too deep", index));
  if (r.return_value.depth() > kMaxTableDepth)
    return Error(fmt::format("context {} holds tables nested too deep", index));
  return ok_status();
}
}  // namespace

Status ThreadManager::apply_snapshot_v1(const ThreadManagerSnapshotV1& snapshot, uint64_t code_end) {
  if (snapshot.contexts.size() != kThreadCount)
    return Error(fmt::format("thread snapshot holds {} contexts, expected {}", snapshot.contexts.size(),
                             kThreadCount));
  if (snapshot.current_id >= kThreadCount)
    return Error(fmt::format("thread snapshot current id {} is out of range", snapshot.current_id));
  for (uint32_t i = 0; i < kThreadCount; ++i)
    ZANTHO_CHECK(check_context(snapshot.contexts[i], i, code_end).context("invalid thread snapshot"));

  // Assignment begins only after the loop above has checked every context.
  current_id = snapshot.current_id;
  halted = snapshot.halted;
  for (uint32_t i = 0; i < kThreadCount; ++i) {
    const ContextSnapshotV1& r = snapshot.contexts[i];
    Context& c = contexts[i];
    c.id = r.id;
    c.stack = r.stack;
    c.cursor = r.cursor;
    c.cur_stack_pos = r.cur_stack_pos;
    c.cur_stack_base = r.cur_stack_base;
    c.start_addr = r.start_addr;
    c.return_value = r.return_value;
    // Only the low five state bits, the ones the cursor check looked at, are stored.
    c.state_bits = r.state_bits & 0x1f;
    c.wait_ms = r.wait_ms;
    c.sleep_ms = r.sleep_ms;
    c.should_exit = r.should_exit;
    c.should_break = r.should_break;
  }
  return ok_status();
}

}  // namespace zantho
