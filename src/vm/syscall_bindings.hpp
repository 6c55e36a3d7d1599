// The script's syscall table bound to the host's functions: each entry's name is
// looked up once, when a script first runs against a host, instead of on every
// call. A binding is the host's own calling function and handle, opaque here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vm/parser.hpp"
#include "vm/variant.hpp"
#include "base/result.hpp"

namespace zantho {

class ScriptHost;
class ThreadWrapper;

// A host function bound ahead of its calls: invoke(host, fn, args) calls the
// function fn stands for, with the arguments in script order. The host that made
// the binding is the only one it may be invoked on.
struct BoundSyscall {
  using Invoke = Result<Variant> (*)(ScriptHost& host, const void* fn, std::span<const Variant> args);
  Invoke invoke = nullptr;
  const void* fn = nullptr;
  explicit operator bool() const { return invoke != nullptr; }
};

class SyscallBindings {
 public:
  // One entry of the script's table: its binding (empty when the host has no
  // function of that name), how many values the call pops, and the fewest values
  // the frame must hold for the interpreter to call the binding straight away
  // (more than any frame holds when there is no binding), so one test covers both.
  struct Entry {
    BoundSyscall call;
    uint64_t arg_count = 0;
    uint64_t direct_min_pos = UINT64_MAX;
  };

  // Binds every entry of the parser's table unless the bindings already belong to
  // this program, this host and the host's current table; reads the host's trace
  // switch afresh each time.
  void bind(const Parser& parser, ScriptHost& host);
  // The host's syscall trace switch as bind() last read it.
  bool tracing() const { return tracing_; }
  // Whether these bindings were made with this host.
  bool made_for(const ScriptHost& host) const { return host_ == &host; }

  // The binding of entry id; empty when the host has no function of that name
  // (or the id is outside the table), and the call goes by name.
  BoundSyscall handle(uint16_t id) const { return id < entries_.size() ? entries_[id].call : BoundSyscall{}; }
  // The entries a call may take without trace or lookup: every entry while the
  // trace is off, none while it is on.
  std::span<const Entry> untraced() const { return tracing_ ? std::span<const Entry>() : entries_; }
  // The host's queue of thread requests, when it showed one.
  const ThreadWrapper* requests() const { return requests_; }

 private:
  std::weak_ptr<const void> program_;
  const ScriptHost* host_ = nullptr;
  const void* table_ = nullptr;
  const ThreadWrapper* requests_ = nullptr;
  std::vector<Entry> entries_;
  bool tracing_ = false;
};

}  // namespace zantho
