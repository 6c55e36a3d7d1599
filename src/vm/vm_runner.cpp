/*
 * Runs one scheduler pass over the script threads each time tick is called, in fixed phases. First
 * come queued text resumes, then the pause and ended checks, a save capture, a pending load, and
 * the threads in id order. The pass ends with the exit check and a final capture. run_slice runs
 * one thread's instructions against an instruction budget. apply_requests turns the world's queued
 * ThreadRequests into state changes on threads_ and reports whether the running slice must stop.
 * The passes share the world's request queue, threads_, the syscall bindings and the ended_ flag,
 * which a later tick honours by returning at once.
 */
#include "vm/vm_runner.hpp"

#include <algorithm>

#include "base/logger.hpp"

namespace zantho {

namespace {
// Log target shared by every message in this file.
constexpr const char* kTarget = "zantho::vm::vm_runner";
}  // namespace

// The thread's text requests and text slots are dropped before it exits, so no print is left
// waiting on an ended thread.
void VmRunner::end_thread(VmWorld& world, uint32_t t) {
  world.thread_requests().cancel_text_requests(t);
  world.release_text_slots(t);
  threads_.thread_exit(t);
}

// The queue is drained whole by take_all, and the requests are applied in the order they were
// queued. "running" is the context named by current_id, which tick sets before each slice.
bool VmRunner::apply_requests(VmWorld& world) {
  bool ends = false;
  auto requests = world.thread_requests().take_all();
  auto& tm = threads_;
  for (const ThreadRequest& r : requests) {
    Context& running = tm.context(tm.current_id);
    switch (r.kind) {
      case ThreadRequest::Start:
        if (!tm.valid_id(r.a)) {
          ZLOG_WARN(kTarget, "thread request {} for thread {} ignored: no such thread", r.kind, r.a);
          break;
        }
        // A restarted thread gets the same text cleanup as an ended one before thread_start reuses
        // it.
        world.thread_requests().cancel_text_requests(r.a);
        world.release_text_slots(r.a);
        tm.thread_start(r.a, r.b);
        break;
      case ThreadRequest::Wait:
        // wait_ms is counted down by tick, one frame's milliseconds per pass.
        running.wait_ms = r.a;
        running.state_bits = (running.state_bits & 0x1c) | ThreadState::WAIT;
        running.should_break = true;
        ends = true;
        break;
      case ThreadRequest::DissolveWait:
        running.state_bits = (running.state_bits & 0x0e) | ThreadState::DISSOLVE_WAIT;
        running.should_break = true;
        ends = true;
        break;
      case ThreadRequest::Sleep:
        running.sleep_ms = r.a;
        running.state_bits = (running.state_bits & 0x1e) | ThreadState::SLEEP;
        running.should_break = true;
        ends = true;
        break;
      case ThreadRequest::Raise:
        // Raise wakes every context with id r.a that has the SLEEP bit set. It leaves the running
        // thread's state alone, but still sets ends.
        for (Context& c : tm.contexts)
          if (c.id == r.a && (c.state_bits & ThreadState::SLEEP))
            c.state_bits = (c.state_bits & 0x1a) | ThreadState::RUNNING;
        ends = true;
        break;
      case ThreadRequest::Next:
        running.should_break = true;
        ends = true;
        break;
      case ThreadRequest::TextSuspend:
        if (tm.valid_id(r.a)) {
          Context& c = tm.context(r.a);
          c.state_bits = (c.state_bits & ~ThreadState::RUNNING) | ThreadState::TEXT_SUSPEND;
        } else {
          ZLOG_WARN(kTarget, "thread request {} for thread {} ignored: no such thread", r.kind, r.a);
        }
        // ends is set even when the id is unknown, so the running slice still stops.
        ends = true;
        break;
      case ThreadRequest::TextResume:
        if (tm.valid_id(r.a)) {
          Context& c = tm.context(r.a);
          if (c.state_bits & ThreadState::TEXT_SUSPEND)
            c.state_bits = (c.state_bits & ~ThreadState::TEXT_SUSPEND) | ThreadState::RUNNING;
        }
        // TextResume leaves ends untouched, so it never stops the running slice on its own.
        break;
      case ThreadRequest::Exit: {
        // The low bit of r.a chooses the target. For example, a=1, b=5 ends thread 5, while a=0
        // ends the running thread.
        uint32_t t = (r.a & 1) ? r.b : tm.current_id;
        if (tm.valid_id(t)) end_thread(world, t);
        else ZLOG_WARN(kTarget, "thread request {} for thread {} ignored: no such thread", r.kind, t);
        ends = true;
        break;
      }
      case ThreadRequest::Halt:
        running.should_break = true;
        tm.halted = true;
        ends = true;
        break;
      default:
        ZLOG_WARN(kTarget, "unknown thread request kind {} ignored", r.kind);
        break;
    }
  }
  return ends;
}

// budget counts down across the whole slice. ctx.run lowers step by the instructions it ran, so
// before - step is what was spent. For example, a budget of 20,000,000 and a run that stops at a
// syscall after 100 leaves 19,999,900. The loop goes on until should_break is set, an error
// occurs, the thread leaves, or the script ends.
VmRunner::SliceEnd VmRunner::run_slice(VmWorld& world, const Parser& parser, uint32_t i,
                                       std::optional<Error>& error) {
  uint64_t budget = slice_budget_;
  for (;;) {
    Context& ctx = threads_.context(i);
    if (ctx.should_break) return SliceEnd::Done;
    // Requests already waiting are applied after the next instruction, as if it queued them.
    uint64_t step = world.thread_requests().empty() ? budget : std::min<uint64_t>(budget, 1);
    const uint64_t before = step;
    StepStop stop = ctx.run(parser, world, step, error, &bindings_);
    budget -= before - step;
    switch (stop) {
      case StepStop::Budget:
        // A Budget stop with nothing left means the whole slice budget went by without the thread
        // yielding.
        if (budget == 0) {
          ZLOG_WARN(kTarget,
                    "thread {} spent its budget of {} instructions (a syscall counts as {}, one that fails as {}) "
                    "without yielding; its slice ends here",
                    i, slice_budget_, Context::kSyscallCost, Context::kFailedSyscallCost);
          threads_.context(i).should_break = true;
          return SliceEnd::Done;
        }
        // When budget remains, step had been capped at 1 because requests were waiting.
        break;  // one instruction ran while requests were waiting: apply them below
      case StepStop::Syscall: break;
      case StepStop::Exit:
        end_thread(world, i);
        return SliceEnd::Done;
      case StepStop::Error:
        ZLOG_ERROR(kTarget, "Error while executing the script: {}", error->to_string());
        // ctx.run filled error, and tick moves it out and returns it.
        return SliceEnd::Failed;
      case StepStop::OutOfCode:
        // Only this thread is stopped; the others go on running in this pass and in later ones.
        ZLOG_ERROR(kTarget, "thread {} left the code area at {:#x}; the thread is stopped", i, ctx.cursor);
        world.thread_requests().cancel_text_requests(i);
        world.release_text_slots(i);
        threads_.stop_thread(i);
        return SliceEnd::Done;
      case StepStop::InvalidOpcode:
        ZLOG_ERROR(kTarget, "invalid opcode in thread {}: every script thread is stopped and the game ends", i);
        // Queued requests are discarded. ended_ makes every later tick return an empty report
        // without running anything.
        threads_.stop_all();
        threads_.halted = true;
        world.thread_requests().take_all();
        world.release_text_slots(0);
        ended_ = true;
        world.script_ended();
        return SliceEnd::Ended;
    }
    // Requests are applied right after the run that left them queued. A request that ends the
    // slice marks the thread so the loop stops here.
    if (!world.thread_requests().empty() && apply_requests(world)) {
      threads_.context(i).should_break = true;
      return SliceEnd::Done;
    }
  }
}

// The threads are run in fixed phases, and every phase exits with an empty report except a slice
// error, which is returned.
Result<VmTickReport> VmRunner::tick(VmWorld& world, const Parser& parser, uint64_t frame_ms) {
  // 1. Text resumes queued since the last pass.
  {
    auto& queue = world.thread_requests();
    auto requests = queue.take_all();
    for (const ThreadRequest& r : requests) {
      if (r.kind == ThreadRequest::TextResume) {
        if (threads_.valid_id(r.a)) {
          Context& c = threads_.context(r.a);
          if (c.state_bits & ThreadState::TEXT_SUSPEND)
            c.state_bits = (c.state_bits & ~ThreadState::TEXT_SUSPEND) | ThreadState::RUNNING;
        }
      } else {
        // Every other request is pushed back in its original order, for the slices of this pass to
        // apply.
        queue.push(r);
      }
    }
  }
  // The text resumes above have already been applied even while paused or after the script ended.
  if (world.vm_paused()) return VmTickReport{};
  if (ended_) return VmTickReport{};

  // 3. A save waiting for the threads' snapshot.
  if (world.vm_snapshot_wanted(true)) world.store_vm_snapshot(threads_.capture_snapshot_v1());

  // 4. A pending load ends the pass whatever its outcome.
  if (auto slot = world.take_load_request()) {
    // A load replaces the threads' state, so none of them run in this pass.
    world.carry_out_load(*slot, threads_, parser.header_offset);
    return VmTickReport{};
  }

  // 5. The threads, in id order. The script's syscalls are bound to the world's
  // functions the first time they run together (and again after either changes).
  bindings_.bind(parser, world);
  const uint32_t dissolve = world.main_dissolve_type();
  for (uint32_t i = 0; i < threads_.contexts.size(); ++i) {
    // The pause is checked again before each thread, so a pause set during one slice stops the
    // threads after it.
    if (world.vm_paused()) break;
    // In single-thread mode only the exit thread is scheduled.
    if (world.single_thread_mode() && i != world.exit_thread_id()) continue;
    Context& c = threads_.context(i);
    if (c.state_bits & ThreadState::WAIT) {
      // Example: a 50 ms wait with 16 ms frames goes 34, 18, 2, and then 2 <= 16 wakes it. The
      // thread runs in the same pass it wakes in.
      if (c.wait_ms <= frame_ms) {
        c.wait_ms = 0;
        c.state_bits = (c.state_bits & ~3u) | ThreadState::RUNNING;
      } else {
        c.wait_ms -= frame_ms;
      }
    }
    if (c.state_bits & ThreadState::SLEEP) {
      if (c.sleep_ms <= frame_ms) {
        c.sleep_ms = 0;
        c.state_bits = (c.state_bits & ~4u) | ThreadState::RUNNING;
      } else {
        c.sleep_ms -= frame_ms;
      }
    }
    // Per the world's contract, a dissolve type of 0 or 1 means no transition is running, so a
    // dissolve wait is released.
    if ((c.state_bits & ThreadState::DISSOLVE_WAIT) && dissolve <= 1)
      c.state_bits = (c.state_bits & ~16u) | ThreadState::RUNNING;
    if (!c.runnable()) continue;
    // current_id tells apply_requests which context is the running one.
    threads_.current_id = i;
    world.set_current_thread_id(i);
    // run_slice returns at once while should_break is set, so it is cleared before the slice
    // starts.
    c.should_break = false;
    std::optional<Error> error;
    SliceEnd end = run_slice(world, parser, i, error);
    // A failed slice ends the pass, so the threads after it do not run this frame.
    if (end == SliceEnd::Failed) return std::move(*error);
    if (end == SliceEnd::Ended) return VmTickReport{};
  }

  // 6. An exit waits for its thread to end.
  if (world.exit_mode()) {
    uint32_t t = world.exit_thread_id();
    // The exit becomes ready only when the exit thread's state bits are all clear.
    if (threads_.valid_id(t) && threads_.context(t).state_bits == 0) world.set_exit_ready();
  }

  // 7. The save's snapshot follows the last pass before the render writes it.
  if (world.vm_snapshot_wanted(false)) world.store_vm_snapshot(threads_.capture_snapshot_v1());
  return VmTickReport{};
}

}  // namespace zantho
