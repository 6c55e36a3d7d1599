// One scheduler pass over the 32 script threads, run by the VM thread per frame.
#pragma once

#include <cstdint>
#include <optional>

#include "vm/context.hpp"
#include "vm/parser.hpp"
#include "vm/syscall_bindings.hpp"
#include "vm/thread_manager.hpp"
#include "vm/thread_wrapper.hpp"
#include "base/result.hpp"

namespace zantho {

// What a scheduler pass needs from the world. The save and load hooks default to
// nothing so that the scheduler works before a save manager is wired in.
class VmWorld : public ScriptHost {
 public:
  virtual ThreadWrapper& thread_requests() = 0;
  bool requests_waiting() override { return !thread_requests().empty(); }
  const ThreadWrapper* request_queue() override { return &thread_requests(); }
  virtual bool vm_paused() const = 0;
  // The main dissolve's type: 0 none, 1 static, anything else a transition running.
  virtual uint32_t main_dissolve_type() const = 0;
  virtual void set_current_thread_id(uint32_t id) = 0;
  // Frees every text slot whose print waiter is this thread.
  virtual void release_text_slots(uint32_t thread) = 0;
  virtual bool exit_mode() const = 0;
  virtual uint32_t exit_thread_id() const = 0;
  virtual void set_exit_ready() = 0;
  virtual bool single_thread_mode() const { return false; }
  // The script can no longer run (an invalid opcode): the game is over.
  virtual void script_ended() = 0;

  // Save hooks. at_start: the capture before the threads run, which only fills
  // an empty slot; otherwise the capture at the end of the pass, which replaces it.
  virtual bool vm_snapshot_wanted(bool at_start) const { return false; }
  virtual void store_vm_snapshot(ThreadManagerSnapshotV1 snapshot) {}
  // A pending load's slot, taken (cleared) by the call.
  virtual std::optional<uint32_t> take_load_request() { return std::nullopt; }
  // Reads the slot and applies it to the world and to the threads; logs its own
  // failures. code_end bounds the saved code cursors.
  virtual void carry_out_load(uint32_t slot, ThreadManager& threads, uint64_t code_end) {}
};

struct VmTickReport {
  uint32_t value = 0;
  bool flag = false;
};

class VmRunner {
 public:
  // A slice that runs this many instructions without yielding ends as if it
  // had asked for the next pass, so a runaway loop cannot freeze the host. A
  // syscall counts as Context::kSyscallCost of them (kFailedSyscallCost when it
  // fails), so a loop of calls is cut off too.
  static constexpr uint64_t kDefaultSliceBudget = 20'000'000;

  explicit VmRunner(ThreadManager threads = ThreadManager()) : threads_(std::move(threads)) {}

  Result<VmTickReport> tick(VmWorld& world, const Parser& parser, uint64_t frame_ms);

  ThreadManager& threads() { return threads_; }
  const ThreadManager& threads() const { return threads_; }
  void set_slice_budget(uint64_t budget) { slice_budget_ = budget; }
  // Set once an invalid opcode stopped the script for good.
  bool script_ended() const { return ended_; }

 private:
  enum class SliceEnd { Done, Failed, Ended };
  SliceEnd run_slice(VmWorld& world, const Parser& parser, uint32_t i, std::optional<Error>& error);
  // Applies the queued requests; true when one of them ends the running slice.
  bool apply_requests(VmWorld& world);
  void end_thread(VmWorld& world, uint32_t t);

  ThreadManager threads_;
  SyscallBindings bindings_;
  uint64_t slice_budget_ = kDefaultSliceBudget;
  bool ended_ = false;
};

}  // namespace zantho
