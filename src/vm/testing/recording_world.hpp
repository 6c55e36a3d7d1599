// A stand-in world for tests, fuzzing and benchmarks: a syscall table that records
// every call and queues the thread requests the real thread syscalls would.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vm/vm_runner.hpp"

namespace zantho::testing {

struct RecordedCall {
  uint32_t thread;
  std::string name;
  std::vector<Variant> args;
};

// Syscalls by name:
//   Record(...)            recorded, returns Nil        Ret(v)        returns v
//   Fail()                 returns an error             ThreadWait(ms), ThreadSleep(ms)
//   ThreadRaise(id)        ThreadNext()                 ThreadStart(id, addr)
//   ThreadExit([id])       DissolveWait()               Halt()
//   TextSuspend(id)        text wait: kinds 6 and 9     ExitMode()    remembers the thread
// Any other name is recorded and answers Nil.
class RecordingWorld : public VmWorld {
 public:
  Result<Variant> do_syscall(std::string_view name, std::vector<Variant> args) override {
    calls.push_back({current_thread, std::string(name), args});
    auto u32 = [&](size_t i) -> uint32_t {
      return i < args.size() && args[i].is_int() ? uint32_t(args[i].as_int()) : 0;
    };
    if (name == "Ret") return args.empty() ? Variant() : args[0];
    if (name == "Fail") return Error("handler failed");
    if (name == "ThreadWait") requests.push(ThreadRequest::Wait, u32(0));
    else if (name == "ThreadSleep") requests.push(ThreadRequest::Sleep, u32(0));
    else if (name == "ThreadRaise") requests.push(ThreadRequest::Raise, u32(0));
    else if (name == "ThreadNext") requests.push(ThreadRequest::Next);
    else if (name == "ThreadStart") requests.push(ThreadRequest::Start, u32(0), u32(1));
    else if (name == "ThreadExit")
      requests.push(ThreadRequest::Exit, !args.empty() && args[0].is_int() ? 1 : 0, u32(0));
    else if (name == "DissolveWait") requests.push(ThreadRequest::DissolveWait);
    else if (name == "Halt") requests.push(ThreadRequest::Halt);
    else if (name == "TextSuspend") {
      requests.push(ThreadRequest::TextSuspend, u32(0));
      requests.push(ThreadRequest::Halt);
    } else if (name == "ExitMode") {
      exit_requested = true;
      exit_thread = current_thread;
      requests.push(ThreadRequest::Halt);
    }
    return Variant();
  }
  bool syscall_trace() const override { return trace; }
  // Every name is bound, so that a scheduler pass calls through the bound path
  // (arguments read in place on the stack) while a bare Context::run goes by name.
  BoundSyscall bind_syscall(std::string_view name) override {
    if (unbound_names.contains(name)) return {};
    return {[](ScriptHost& host, const void* fn, std::span<const Variant> args) {
              return static_cast<RecordingWorld&>(host).do_syscall(*static_cast<const std::string*>(fn),
                                                                   std::vector<Variant>(args.begin(), args.end()));
            },
            &*bound_names.insert(std::string(name)).first};
  }
  const void* syscall_table_identity() const override { return this; }

  ThreadWrapper& thread_requests() override { return requests; }
  bool vm_paused() const override { return paused; }
  uint32_t main_dissolve_type() const override { return dissolve_type; }
  void set_current_thread_id(uint32_t id) override { current_thread = id; }
  void release_text_slots(uint32_t thread) override { released.push_back(thread); }
  bool exit_mode() const override { return exit_requested; }
  uint32_t exit_thread_id() const override { return exit_thread; }
  void set_exit_ready() override { exit_ready = true; }
  void script_ended() override { ended = true; }

  bool vm_snapshot_wanted(bool at_start) const override {
    return at_start ? save_pending && !snapshot : save_pending;
  }
  void store_vm_snapshot(ThreadManagerSnapshotV1 s) override {
    snapshot = std::move(s);
    ++snapshots_stored;
  }
  std::optional<uint32_t> take_load_request() override {
    auto slot = load_slot;
    load_slot.reset();
    return slot;
  }
  void carry_out_load(uint32_t slot, ThreadManager& threads, uint64_t) override {
    loads.push_back(slot);
    if (load_snapshot) load_status = threads.apply_snapshot_v1(*load_snapshot, load_code_end);
  }

  ThreadWrapper requests;
  std::vector<RecordedCall> calls;
  std::vector<uint32_t> released;
  // The names bound so far; a binding's handle points at its name here.
  std::set<std::string, std::less<>> bound_names;
  // Names left without a binding, called by name even on the bound path.
  std::set<std::string, std::less<>> unbound_names;
  uint32_t current_thread = 0;
  uint32_t dissolve_type = 0;
  bool paused = false;
  bool trace = false;
  bool exit_requested = false;
  uint32_t exit_thread = 0;
  bool exit_ready = false;
  bool ended = false;
  bool save_pending = false;
  std::optional<ThreadManagerSnapshotV1> snapshot;
  int snapshots_stored = 0;
  std::optional<uint32_t> load_slot;
  std::optional<ThreadManagerSnapshotV1> load_snapshot;
  uint64_t load_code_end = 0;
  std::optional<Status> load_status;
  std::vector<uint32_t> loads;
};

}  // namespace zantho::testing
