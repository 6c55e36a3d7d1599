// The 32 cooperative script threads and their stored form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vm/context.hpp"
#include "vm/variant.hpp"
#include "vm/variant_snapshot.hpp"
#include "base/result.hpp"

namespace zantho {

struct ContextSnapshotV1 {
  uint32_t id = 0;
  std::vector<Variant> stack;
  uint64_t cursor = 0;
  uint64_t cur_stack_pos = 0;
  uint64_t cur_stack_base = 0;
  uint32_t start_addr = 0;
  Variant return_value;
  uint32_t state_bits = 0;
  uint64_t wait_ms = 0;
  uint64_t sleep_ms = 0;
  bool should_exit = false;
  bool should_break = false;
  ZANTHO_SNAPSHOT_FIELDS(id, stack, cursor, cur_stack_pos, cur_stack_base, start_addr, return_value, state_bits,
                         wait_ms, sleep_ms, should_exit, should_break)
};

struct ThreadManagerSnapshotV1 {
  uint32_t current_id = 0;
  bool halted = false;
  std::vector<ContextSnapshotV1> contexts;
  ZANTHO_SNAPSHOT_FIELDS(current_id, halted, contexts)
};

class ThreadManager {
 public:
  static constexpr uint32_t kThreadCount = 32;

  ThreadManager();

  // Starting thread 0 first stops every thread and clears halted.
  void thread_start(uint32_t id, uint32_t addr);
  // Stops the given thread (the current one when none); stopping thread 0 stops all and sets halted.
  void thread_exit(std::optional<uint32_t> id);
  // Stops only this thread, whatever its id.
  void stop_thread(uint32_t id);
  void stop_all();

  ThreadManagerSnapshotV1 capture_snapshot_v1() const;
  // Refuses a snapshot that could not have come from a running game: anything but
  // 32 contexts with ids 0..31, a stack of the wrong size or frame counters outside
  // it, a live thread whose cursor is outside the code area [4, code_end).
  Status apply_snapshot_v1(const ThreadManagerSnapshotV1& snapshot, uint64_t code_end);

  Context& context(uint32_t id) { return contexts[id]; }
  const Context& context(uint32_t id) const { return contexts[id]; }
  bool valid_id(uint64_t id) const { return id < contexts.size(); }

  std::vector<Context> contexts;
  uint32_t current_id = 0;
  bool halted = false;
};

Context stopped_context(uint32_t id);

}  // namespace zantho
