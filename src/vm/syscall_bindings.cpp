/*
 * Binds each syscall name once, then reuses the bindings while the program, the host, the host's
 * table identity and the table size all match. The trace switch and the request queue are
 * refreshed on every call, even when binding is skipped.
 */
#include "vm/syscall_bindings.hpp"

#include "vm/context.hpp"

namespace zantho {

void SyscallBindings::bind(const Parser& parser, ScriptHost& host) {
  const std::shared_ptr<const void> program = parser.data;
  tracing_ = host.syscall_trace();
  requests_ = host.request_queue();
  const void* table = host.syscall_table_identity();
  // An expired program_ counts as different even when the owner comparisons match.
  const bool same_program = !program_.owner_before(program) && !program.owner_before(program_) && !program_.expired();
  if (same_program && host_ == &host && table_ == table && entries_.size() == parser.syscalls.size()) return;
  program_ = program;
  host_ = &host;
  table_ = table;
  entries_.clear();
  entries_.reserve(parser.syscalls.size());
  for (const Syscall& entry : parser.syscalls) {
    const BoundSyscall call = host.bind_syscall(entry.name);
    // A missing binding gets UINT64_MAX, which no frame position reaches.
    entries_.push_back({call, entry.arg_count, call ? uint64_t(entry.arg_count) : UINT64_MAX});
  }
}

}  // namespace zantho
