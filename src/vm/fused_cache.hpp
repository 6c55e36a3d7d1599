// A thread's cache of decoded instruction runs. The interpreter executes a few
// common runs of instructions that start by pushing an Int as one step (for
// example "push_stack; push_i8 1; add; local_copy"); recognising such a run means
// reading several opcodes, so the outcome is cached by code offset. The bytes stay
// the program: an entry only remembers how the bytes at its offset decode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace zantho {

// What follows the push of an Int at an entry's offset.
enum class FuseKind : uint8_t {
  None,      // no run starts here: execute the push alone
  Arith,     // push k; add|sub                  -> the result is pushed
  Compare,   // push k; <comparison>             -> True or Nil is pushed
  ArithStore,  // push k; add|sub; local_copy x [; jmp t] -> the result goes into local x
  CompareJz,   // push k; <comparison>; jz t     -> a branch
};

// The comparisons by what they compute (the opcodes' names say otherwise for two).
enum class FuseCmp : uint8_t { Lt, Gt, Eq, Ne, Ge, Le };

struct FusedRun {
  uint32_t pc = 0;  // offset of the first instruction; 0 marks an empty entry
  FuseKind kind = FuseKind::None;
  uint8_t op = 0;       // FuseCmp for comparisons; 0 add, 1 sub for arithmetic
  int8_t local = 0;     // ArithStore: frame index written
  uint8_t handler = 0;  // the interpreter's handler: kind and op in one index
  int32_t k = 0;        // the pushed constant
  uint32_t next = 0;    // offset after the run (the fall-through of a jz)
  uint32_t target = 0;  // CompareJz: the jump target; ArithStore: a following jmp's
  bool then_jmp = false;  // ArithStore: a jmp follows the local_copy (the loop's back edge)
  // A chain of runs entered here ended soon the last time: it is not worth
  // leaving the interpreter's main loop for.
  bool short_chain = false;
};

// Handler indexes: Arith + op, ArithStore + op, Compare + cmp, CompareJz + cmp.
inline constexpr uint8_t kFusedArith = 0, kFusedArithStore = 2, kFusedCompare = 4, kFusedCompareJz = 10,
                         kFusedHandlers = 16;

// Decodes the run that follows an Int push ending at `after`, inside a code area
// ending at code_end (whose bytes start at d). `pc` is the push's own offset.
FusedRun decode_fused_run(const uint8_t* d, uint64_t code_end, uint64_t pc, uint64_t after);

// A small direct-mapped table of decoded runs, filled on demand. Copies start
// empty: a cache is only a shortcut and is rebuilt as the thread runs.
class FusedCache {
 public:
  static constexpr uint32_t kEntries = 512;

  FusedCache() = default;
  FusedCache(const FusedCache&) {}
  FusedCache& operator=(const FusedCache&) {
    forget();
    return *this;
  }
  FusedCache(FusedCache&&) noexcept = default;
  FusedCache& operator=(FusedCache&&) noexcept = default;

  // Forgets every entry when the program bytes are not those it was filled from.
  template <class T>
  void bind(const std::shared_ptr<T>& program) {
    if (owner_.owner_before(program) || program.owner_before(owner_) || owner_.expired()) {
      forget();
      owner_ = program;
    }
  }

  // The table, allocated on first use; index it with slot().
  FusedRun* entries() {
    if (!entries_) entries_ = std::make_unique<std::array<FusedRun, kEntries>>();
    return entries_->data();
  }
  static uint64_t slot(uint64_t pc) { return pc % kEntries; }

 private:
  // Empties every entry but keeps the table: a thread that starts over or runs a
  // new program fills the same storage again instead of allocating it anew.
  void forget() {
    if (entries_) entries_->fill(FusedRun{});
  }

  // The program's owner, held weakly so that a new program at the same address
  // is still told apart.
  std::weak_ptr<const void> owner_;
  std::unique_ptr<std::array<FusedRun, kEntries>> entries_;
};

}  // namespace zantho
