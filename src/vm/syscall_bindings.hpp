// The script's syscall table bound to the host's functions: each entry's name is
// looked up once, when a script first runs against a host, instead of on every
// call. A binding is the host's own handle, opaque here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vm/parser.hpp"

namespace zantho {

class ScriptHost;

class SyscallBindings {
 public:
  // Binds every entry of the parser's table unless the bindings already belong to
  // this program, this host and the host's current table; reads the host's trace
  // switch afresh each time.
  void bind(const Parser& parser, ScriptHost& host);
  // The host's syscall trace switch as bind() last read it.
  bool tracing() const { return tracing_; }

  // The handle bound to entry id; nullptr when the host has no function of that
  // name (or the id is outside the table), and the call goes by name.
  const void* handle(uint16_t id) const { return id < handles_.size() ? handles_[id] : nullptr; }

 private:
  std::weak_ptr<const void> program_;
  const ScriptHost* host_ = nullptr;
  const void* table_ = nullptr;
  std::vector<const void*> handles_;
  bool tracing_ = false;
};

}  // namespace zantho
