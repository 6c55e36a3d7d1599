// Every family of host functions, in the order the table inserts them.
#pragma once

#include <span>
#include <vector>

#include "syscalls/syscall_table.hpp"

namespace zantho {

// Declares one accessor per family of host functions, each returning a span over that family's
// name-and-handler entries. In the color, cursor, flag, graph, history, input and legacy files,
// those entries live in file-scope arrays, so the spans stay valid after the call returns.
// syscall_families bundles all of them.
std::span<const SyscallEntry> utils_syscalls();
std::span<const SyscallEntry> graph_syscalls();
std::span<const SyscallEntry> color_syscalls();
std::span<const SyscallEntry> thread_syscalls();
std::span<const SyscallEntry> flag_syscalls();
std::span<const SyscallEntry> timer_syscalls();
std::span<const SyscallEntry> input_syscalls();
std::span<const SyscallEntry> cursor_syscalls();
std::span<const SyscallEntry> motion_syscalls();
std::span<const SyscallEntry> other_anm_syscalls();
std::span<const SyscallEntry> parts_syscalls();
std::span<const SyscallEntry> sound_syscalls();
std::span<const SyscallEntry> movie_syscalls();
std::span<const SyscallEntry> text_syscalls();
std::span<const SyscallEntry> history_syscalls();

// legacy_noop_syscalls lists names bound to a handler that returns an empty Variant;
// legacy_syscalls holds the working handlers of the same dialect.
std::span<const SyscallEntry> legacy_noop_syscalls();
std::span<const SyscallEntry> legacy_syscalls();
std::span<const SyscallEntry> save_load_syscalls();

std::vector<std::span<const SyscallEntry>> syscall_families();

}  // namespace zantho
