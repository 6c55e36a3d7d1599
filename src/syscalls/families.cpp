/*
 * Gathers every family's entry span into one list. The table inserts the families in the order of
 * this list, so the cursor entries go in after all the others.
 */
#include "syscalls/families.hpp"

namespace zantho {

std::vector<std::span<const SyscallEntry>> syscall_families() {
  return {utils_syscalls(), thread_syscalls(), flag_syscalls(), graph_syscalls(), color_syscalls(), timer_syscalls(),
          input_syscalls(), motion_syscalls(), other_anm_syscalls(), parts_syscalls(),
          sound_syscalls(), movie_syscalls(), text_syscalls(), history_syscalls(),
          legacy_noop_syscalls(), legacy_syscalls(), save_load_syscalls(),
          // Late replacements come last.
          cursor_syscalls()};
}

}  // namespace zantho
