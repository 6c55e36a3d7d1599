// One script thread's interpreter state and the execution of the bytecode: a
// fixed stack of 256 values divided into call frames, a return-value register
// and a code cursor into the script file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vm/fused_cache.hpp"
#include "vm/opcode.hpp"
#include "vm/parser.hpp"
#include "vm/syscall_bindings.hpp"
#include "vm/variant.hpp"
#include "base/result.hpp"

namespace zantho {

// How the interpreter reaches the host: host functions by name. Handlers never
// block; whatever must change a thread is queued as a thread request.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual Result<Variant> do_syscall(std::string_view name, std::vector<Variant> args) = 0;
  // A host that can resolve names ahead of the calls returns the function of
  // that name bound for calls on this host, valid while syscall_table_identity()
  // stays the same; an empty binding sends every call of that name through do_syscall.
  virtual BoundSyscall bind_syscall(std::string_view name) { return {}; }
  // What the bindings of bind_syscall point into; bindings are made again when it changes.
  virtual const void* syscall_table_identity() const { return nullptr; }
  // Whether a syscall left thread requests for the scheduler; while it says no,
  // the interpreter goes on past the syscall instead of stopping there.
  virtual bool requests_waiting() { return true; }
  // The queue requests_waiting() looks at, when the host keeps one: the
  // interpreter then looks at it without asking.
  virtual const ThreadWrapper* request_queue() { return nullptr; }
  // When true, every syscall and its result are traced.
  virtual bool syscall_trace() const { return false; }
};

// Why a run of instructions stopped.
enum class StepStop : uint8_t {
  Budget,         // the given budget is spent
  Syscall,        // a syscall returned and the host has thread requests waiting
  Exit,           // the outermost frame returned (should_exit is set)
  Error,          // an instruction failed (error filled in)
  InvalidOpcode,  // an opcode outside the table (already logged with a backtrace)
  OutOfCode,      // the cursor is outside the code area
};

namespace ThreadState {
inline constexpr uint32_t RUNNING = 1;
inline constexpr uint32_t WAIT = 2;
inline constexpr uint32_t SLEEP = 4;
inline constexpr uint32_t TEXT_SUSPEND = 8;
inline constexpr uint32_t DISSOLVE_WAIT = 16;
}  // namespace ThreadState

class Context {
 public:
  static constexpr uint64_t kStackSize = 256;
  // What a syscall takes from a run's budget, counted as instructions, so that
  // a loop of calls that never yields is cut off in about the time a loop of
  // plain instructions is. A bound call costs a few instructions' time; one
  // that fails also logs, which costs far more. Calls that succeed are priced
  // low so that a script doing a great deal of work in one frame is not cut.
  static constexpr uint64_t kSyscallCost = 20;
  static constexpr uint64_t kFailedSyscallCost = 1000;

  Context(uint32_t start_addr, uint32_t id);

  // The thread as a new Context(start_addr, id) has it, in the storage it
  // already holds: a thread started again allocates nothing, and its
  // decoded-run cache stays (it forgets itself when the program changes).
  void restart(uint32_t start_addr);

  Status push(Variant value);
  Result<Variant> pop();
  Result<Variant> get_local(int8_t index) const;

  // Executes one instruction.
  Status execute(const Parser& parser, ScriptHost& host, const SyscallBindings* bound = nullptr);
  // Executes instructions until one of the StepStop reasons; budget counts down,
  // one per instruction, kSyscallCost per syscall and kFailedSyscallCost per
  // syscall that fails (a syscall is always run
  // when it is reached with budget left, which then takes what it can of its cost).
  // With bindings (made for this parser and host), syscalls skip the name lookup.
  StepStop run(const Parser& parser, ScriptHost& host, uint64_t& budget, std::optional<Error>& error,
               const SyscallBindings* bound = nullptr);

  // The instructions by name, operands already decoded; each fails as its
  // opcode does.
  Status init_stack(int8_t args, int8_t locals);
  Status ret() { return do_return(false); }
  Status retv() { return do_return(true); }
  Status push_global(uint16_t key);
  Status push_global_table(uint16_t key);
  Status push_local_table(int8_t local);
  Status push_return_value();
  Status pop_global(uint16_t key);
  Status local_copy(int8_t index);
  Status pop_global_table(uint16_t key);
  Status pop_local_table(int8_t local);
  Status neg();
  Status add() { return binary(Op::Add); }
  Status sub() { return binary(Op::Sub); }
  Status mul() { return binary(Op::Mul); }
  Status div() { return binary(Op::Div); }
  Status modulo() { return binary(Op::Modulo); }
  Status bittest() { return binary(Op::Bittest); }
  Status logical_and() { return binary(Op::And); }  // "and" and "or" are reserved words
  Status logical_or() { return binary(Op::Or); }
  Status sete() { return binary(Op::Sete); }
  Status setne() { return binary(Op::Setne); }
  Status setg() { return binary(Op::Setg); }
  Status setle() { return binary(Op::Setle); }
  Status setl() { return binary(Op::Setl); }
  Status setge() { return binary(Op::Setge); }

  void print_stack() const;
  void backtrace() const;

  bool runnable() const { return (state_bits & 0x1f) == ThreadState::RUNNING; }

  std::vector<Variant> stack;
  Variant return_value;
  uint64_t cursor = 0;
  uint64_t cur_stack_pos = 0;
  uint64_t cur_stack_base = 0;
  uint64_t wait_ms = 0;
  uint64_t sleep_ms = 0;
  uint32_t id = 0;
  uint32_t start_addr = 0;
  uint32_t state_bits = 0;
  bool should_exit = false;
  bool should_break = false;

 private:
  // Executes one instruction in full; Budget means it completed normally.
  StepStop step(const Parser& parser, ScriptHost& host, std::optional<Error>& error, const SyscallBindings* bound);
  Result<uint64_t> frame_slot(int64_t index) const;
  Status do_return(bool with_value);
  Status binary(Op op);
  StepStop syscall(const Parser& parser, ScriptHost& host, uint16_t sid, std::optional<Error>& error,
                   const SyscallBindings* bound);
  // return_value from a handler's result; a failure is logged, leaves Nil and
  // marks the call as failed for its budget charge.
  void take_syscall_result(Result<Variant>& result);
  // The last call failed, or went by a name the host left unbound; cleared
  // when the call is charged.
  bool syscall_failed_ = false;
  // Every case: calls by name, traced calls, arguments that must be popped one by one.
  StepStop syscall_in_full(const Parser& parser, ScriptHost& host, uint16_t sid, std::optional<Error>& error,
                           const SyscallBindings* bound);

  FusedCache fused_;
};

}  // namespace zantho
