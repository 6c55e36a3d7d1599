#include "vm/context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "vm/fused_cache.hpp"
#include "vm/global.hpp"
#include "vm/opcode.hpp"
#include "vm/syscall_bindings.hpp"
#include "vm/thread_wrapper.hpp"
#include "base/logger.hpp"
#include "base/trace.hpp"

namespace zantho {

namespace {
constexpr const char* kTarget = "zantho::vm::context";
constexpr uint64_t N = Context::kStackSize;

// push_return_value then local_copy, as the two bytes read in one little-endian load.
constexpr uint16_t kResultToLocal = uint16_t(uint8_t(Op::PushReturnValue) | uint8_t(Op::LocalCopy) << 8);

Error out_of_bounds() { return Error("offset out of bounds"); }
Error no_top() { return Error("no top of the stack"); }

// Assigns value to element key of the table in slot, turning the slot into a
// table first; refuses values that would nest tables beyond the limit.
Status assign_element(Variant& slot, int32_t key, Variant value) {
  if (value.is_table() && value.depth() + 1 > kMaxTableDepth) return Error("table nesting too deep");
  if (!slot.is_table()) slot = Variant::table(Table{});
  slot.as_table()->assign(key, std::move(value));
  return ok_status();
}

Variant table_element(const Variant* container, const Variant& index) {
  if (!container || !container->is_table() || !index.is_int()) return Variant();
  const Variant* v = container->as_table()->find(index.as_int());
  return v ? *v : Variant();
}
}  // namespace

Context::Context(uint32_t start, uint32_t thread_id)
    : stack(kStackSize), cursor(start), id(thread_id), start_addr(start) {
  stack[0] = Variant::frame(SavedStackInfo{0, 0, kRootReturnAddr, 0});
  cur_stack_base = 1;
  cur_stack_pos = 0;
}

void Context::restart(uint32_t start) {
  stack.assign(kStackSize, Variant());
  stack[0] = Variant::frame(SavedStackInfo{0, 0, kRootReturnAddr, 0});
  return_value = Variant();
  cursor = start;
  cur_stack_pos = 0;
  cur_stack_base = 1;
  wait_ms = 0;
  sleep_ms = 0;
  start_addr = start;
  state_bits = 0;
  should_exit = false;
  should_break = false;
}

Status Context::push(Variant value) {
  const uint64_t base = cur_stack_base, pos = cur_stack_pos;
  if (base >= N || pos >= N - base) {
    uint64_t at = base > UINT64_MAX - pos ? UINT64_MAX : base + pos;
    return Error(fmt::format("push: stack is unable to grow to the position: {}", at));
  }
  stack[base + pos] = std::move(value);
  ++cur_stack_pos;
  return ok_status();
}

Result<Variant> Context::pop() {
  if (cur_stack_pos == 0) return no_top();
  const uint64_t base = cur_stack_base, pos = cur_stack_pos;
  if (base >= N || pos - 1 >= N - base)
    return Error(fmt::format("pop: stack pointer out of bounds: {:x}", cursor));
  Variant v = std::move(stack[base + pos - 1]);
  --cur_stack_pos;
  return v;
}

Result<uint64_t> Context::frame_slot(int64_t index) const {
  // Bases come only from frame records, all made below the stack size; anything
  // larger is out of bounds without risk of signed overflow.
  if (cur_stack_base > 2 * N) return Error("stack pointer out of bounds");
  int64_t slot = int64_t(cur_stack_base) + index;
  if (slot < 0) return Error("stack pointer is negative");
  if (uint64_t(slot) >= N) return Error("stack pointer out of bounds");
  return uint64_t(slot);
}

Result<Variant> Context::get_local(int8_t index) const {
  ZANTHO_TRY(uint64_t slot, frame_slot(index));
  return stack[slot];
}

Status Context::init_stack(int8_t args, int8_t locals) {
  if (args < 0) return Error("args count is negative");
  if (locals < 0) return Error("locals count is negative");
  ZANTHO_TRY(uint64_t slot, frame_slot(-1));
  if (!stack[slot].is_frame()) {
    print_stack();
    return Error("init_stack: invalid stack frame");
  }
  stack[slot].set_frame_args(uint64_t(args));
  for (int i = 0; i < locals; ++i) ZANTHO_CHECK(push(Variant()));
  return ok_status();
}

Status Context::do_return(bool with_value) {
  if (with_value) {
    ZANTHO_TRY(Variant v, pop());
    return_value = std::move(v);
  } else {
    return_value = Variant();
  }
  ZANTHO_TRY(uint64_t slot, frame_slot(-1));
  if (!stack[slot].is_frame()) {
    print_stack();
    if (with_value) return Error("retv: invalid stack frame");
    return Error(fmt::format("ret: invalid stack frame: {}", stack[slot].debug()));
  }
  const SavedStackInfo info = stack[slot].as_frame();
  cur_stack_base = info.stack_base;
  cursor = info.return_addr;
  cur_stack_pos = info.stack_pos;
  if (info.return_addr == kRootReturnAddr) {
    ZLOG_INFO(kTarget, "Thread {} is exiting", id);
    should_exit = true;
    return ok_status();
  }
  for (uint64_t i = 0; i < info.args; ++i) ZANTHO_CHECK(pop());
  return ok_status();
}

Status Context::binary(Op op) {
  ZANTHO_TRY(Variant rhs, pop());
  ZANTHO_TRY(Variant lhs, pop());
  Variant r;
  switch (op) {
    case Op::Add: r = vm_add(lhs, rhs); break;
    case Op::Sub: r = vm_sub(lhs, rhs); break;
    case Op::Mul: r = vm_mul(lhs, rhs); break;
    case Op::Div: r = vm_div(lhs, rhs); break;
    case Op::Modulo: r = vm_mod(lhs, rhs); break;
    case Op::Bittest: r = vm_bittest(lhs, rhs); break;
    case Op::And: r = lhs.logical_and(rhs); break;
    case Op::Or: r = lhs.logical_or(rhs); break;
    case Op::Sete: r = lhs.equal(rhs); break;
    case Op::Setne: r = lhs.not_equal(rhs); break;
    case Op::Setg: r = lhs.greater(rhs); break;
    // These two are named the other way round from what they compute.
    case Op::Setle: r = lhs.greater_equal(rhs); break;
    case Op::Setl: r = lhs.less(rhs); break;
    case Op::Setge: r = lhs.less_equal(rhs); break;
    default: break;
  }
  return push(std::move(r));
}

Status Context::push_global(uint16_t key) {
  Variant v = lock_globals()->value(key);
  return push(std::move(v));
}

Status Context::push_global_table(uint16_t key) {
  ZANTHO_TRY(Variant index, pop());
  Variant v;
  {
    auto g = lock_globals();
    v = table_element(g->find(key), index);
  }
  return push(std::move(v));
}

Status Context::push_local_table(int8_t local) {
  ZANTHO_TRY(Variant index, pop());
  ZANTHO_TRY(uint64_t slot, frame_slot(local));
  return push(table_element(&stack[slot], index));
}

Status Context::push_return_value() {
  ZANTHO_CHECK(push(return_value));
  return_value = Variant();
  return ok_status();
}

Status Context::pop_global(uint16_t key) {
  ZANTHO_TRY(Variant v, pop());
  lock_globals()->set(key, std::move(v));
  return ok_status();
}

Status Context::local_copy(int8_t index) {
  ZANTHO_TRY(Variant v, pop());
  ZANTHO_TRY(uint64_t slot, frame_slot(index));
  stack[slot] = std::move(v);
  return ok_status();
}

Status Context::pop_global_table(uint16_t key) {
  ZANTHO_TRY(Variant value, pop());
  ZANTHO_TRY(Variant index, pop());
  auto g = lock_globals();
  if (!index.is_int()) {
    g->set(key, Variant());
    return ok_status();
  }
  Variant* slot = g->find(key);
  // Keys of the two areas become tables on demand; others only once they exist.
  if (!slot && key < uint32_t(g->non_volatile_count) + g->volatile_count) {
    g->set(key, Variant());
    slot = g->find(key);
  }
  if (!slot) return ok_status();
  return assign_element(*slot, index.as_int(), std::move(value));
}

Status Context::pop_local_table(int8_t local) {
  ZANTHO_TRY(Variant value, pop());
  ZANTHO_TRY(Variant index, pop());
  ZANTHO_TRY(uint64_t slot, frame_slot(local));
  if (!index.is_int()) {
    stack[slot] = Variant();
    return ok_status();
  }
  return assign_element(stack[slot], index.as_int(), std::move(value));
}

Status Context::neg() {
  ZANTHO_TRY(Variant v, pop());
  return push(vm_neg(v));
}

Status Context::execute(const Parser& parser, ScriptHost& host, const SyscallBindings* bound) {
  uint64_t budget = 1;
  std::optional<Error> error;
  switch (run(parser, host, budget, error, bound)) {
    case StepStop::Error: return std::move(*error);
    case StepStop::InvalidOpcode: return Error("invalid opcode");
    case StepStop::OutOfCode: return Error(fmt::format("cursor {:#x} is outside the code area", cursor));
    default: return ok_status();
  }
}

// The syscall instruction once its id is read (the cursor is past it): the
// arguments, the host call, the result in return_value.
StepStop Context::syscall(const Parser& parser, ScriptHost& host, uint16_t sid, std::optional<Error>& error,
                          const SyscallBindings* bound) {
  // The common case alone: a bound handler, no trace, the arguments in the frame.
  const auto entries = bound && bound->made_for(host) ? bound->untraced() : std::span<const SyscallBindings::Entry>();
  const uint64_t base = cur_stack_base, pos = cur_stack_pos;
  if (sid >= entries.size() || !(base < N && pos <= N - base && pos >= entries[sid].direct_min_pos))
    return syscall_in_full(parser, host, sid, error, bound);
  const SyscallBindings::Entry& e = entries[sid];
  const uint64_t n = e.arg_count;
  Variant* const args = stack.data() + base + pos - n;
  auto result = e.call.invoke(host, e.call.fn, std::span<const Variant>(args, n));
  for (uint64_t i = 0; i < n; ++i) args[i].set_nil();
  cur_stack_pos = pos - n;
  take_syscall_result(result);
  return StepStop::Syscall;
}

void Context::take_syscall_result(Result<Variant>& result) {
  if (result.ok()) {
    return_value.take(*result);
    return;
  }
  ZLOG_ERROR(kTarget, "syscall error: {}", result.error().to_string());
  return_value.set_nil();
  syscall_failed_ = true;
}

StepStop Context::syscall_in_full(const Parser& parser, ScriptHost& host, uint16_t sid, std::optional<Error>& error,
                                  const SyscallBindings* bound) {
  const Syscall* entry = parser.syscall_entry(sid);
  if (!entry) {
    error.emplace(fmt::format("syscall not found: {}", sid));
    return StepStop::Error;
  }
  const uint64_t n = entry->arg_count;
  const BoundSyscall fn = bound && bound->made_for(host) ? bound->handle(sid) : BoundSyscall{};
  // A name the host left unbound is one it does not know: the call logs that,
  // so it is charged as a failing one.
  if (!fn && bound && bound->made_for(host)) syscall_failed_ = true;
  const uint64_t base = cur_stack_base, pos = cur_stack_pos;
  Variant* const st = stack.data();
  // A bound handler reads its arguments where they lie, the frame's top n
  // values in script order, and they are popped once it returns; a call by
  // name takes them popped into its own list.
  const bool in_place = fn && base < N && pos <= N - base && pos >= n;
  std::vector<Variant> popped;
  std::span<const Variant> args;
  if (in_place) {
    args = std::span<const Variant>(st + base + pos - n, n);
  } else {
    popped.resize(n);
    for (size_t i = n; i-- > 0;) {
      auto v = pop();
      if (!v.ok()) {
        error.emplace(std::move(v).error());
        return StepStop::Error;
      }
      popped[i] = std::move(*v);
    }
    args = popped;
  }
  const bool tracing = host.syscall_trace();
  if (tracing) {
    std::string list = "[";
    for (size_t i = 0; i < args.size(); ++i) list += (i ? ", " : "") + args[i].debug();
    trace::syscall(fmt::format("syscall: t{} {} {}]", id, entry->name, list));
  }
  auto result = in_place ? fn.invoke(host, fn.fn, args) : host.do_syscall(entry->name, std::move(popped));
  if (in_place) {
    for (uint64_t i = 0; i < n; ++i) st[base + pos - n + i].set_nil();
    cur_stack_pos = pos - n;
  }
  take_syscall_result(result);
  if (tracing) trace::syscall(fmt::format("syscall_ret: {} -> {}", entry->name, return_value.debug()));
  return StepStop::Syscall;
}

namespace {

// The cached runs (see FusedRun), shared by run() and run_fused(). A run
// starts by pushing the Int ZF_A, as decoded in fz, and ends in the state of its
// separate instructions: the slots the constant and any result passed through
// are left Nil. A run cut short by the budget or by a local out of the frame
// stops before its last instruction, which then runs on its own (ZF_DONE()). A
// run that ends where another may start goes on with ZF_NEXT(), which takes the
// next cached run when there is one, with the checks and the count its dispatch
// and push_stack would make.
#define ZF_PUSH(label, store)             \
  label: {                                \
    Variant* const top = st + base + pos; \
    const int32_t a = ZF_A, k = fz->k;    \
    top[0].store;                         \
    top[1].set_nil();                     \
    pos += 1;                             \
    left -= 2;                            \
    pc = fz->next;                        \
    ZF_DONE();                            \
  }
#define ZF_STORE(label, expr)                                      \
  label: {                                                         \
    Variant* const top = st + base + pos;                          \
    const int32_t a = ZF_A, k = fz->k;                             \
    const int32_t r = (expr);                                      \
    const int64_t local = int64_t(base) + fz->local;               \
    if (left >= 3 && local >= 0 && uint64_t(local) < N) {          \
      top[0].set_nil();                                            \
      top[1].set_nil();                                            \
      st[local].set_int(r);                                        \
      left -= 3;                                                   \
      pc = fz->next;                                               \
      if (fz->then_jmp && left != 0) {                             \
        left -= 1;                                                 \
        pc = fz->target;                                           \
      }                                                            \
      ZF_NEXT();                                                   \
    }                                                              \
    top[0].set_int(r);                                             \
    top[1].set_nil();                                              \
    pos += 1;                                                      \
    left -= 2;                                                     \
    pc = fz->next - 2;                                             \
    ZF_DONE();                                                     \
  }
#define ZF_JZ(label, cond)                    \
  label: {                                    \
    Variant* const top = st + base + pos;     \
    const int32_t a = ZF_A, k = fz->k;        \
    const bool c = (cond);                    \
    if (left >= 3) {                          \
      top[0].set_nil();                       \
      top[1].set_nil();                       \
      left -= 3;                              \
      pc = c ? fz->next : fz->target;         \
      ZF_NEXT();                              \
    }                                         \
    top[0].set_bool(c);                       \
    top[1].set_nil();                         \
    pos += 1;                                 \
    left -= 2;                                \
    pc = fz->next - 5;                        \
    ZF_DONE();                                \
  }
#define ZF_ADD int32_t(uint32_t(a) + uint32_t(k))
#define ZF_SUB int32_t(uint32_t(a) - uint32_t(k))
// Every handler, and their labels in handler-index order.
#define ZF_HANDLERS()                   \
  ZF_PUSH(fz_add, set_int(ZF_ADD))      \
  ZF_PUSH(fz_sub, set_int(ZF_SUB))      \
  ZF_STORE(fz_add_store, ZF_ADD)        \
  ZF_STORE(fz_sub_store, ZF_SUB)        \
  ZF_PUSH(fz_lt, set_bool(a < k))       \
  ZF_PUSH(fz_gt, set_bool(a > k))       \
  ZF_PUSH(fz_eq, set_bool(a == k))      \
  ZF_PUSH(fz_ne, set_bool(a != k))      \
  ZF_PUSH(fz_ge, set_bool(a >= k))      \
  ZF_PUSH(fz_le, set_bool(a <= k))      \
  ZF_JZ(fz_lt_jz, a < k)                \
  ZF_JZ(fz_gt_jz, a > k)                \
  ZF_JZ(fz_eq_jz, a == k)               \
  ZF_JZ(fz_ne_jz, a != k)               \
  ZF_JZ(fz_ge_jz, a >= k)               \
  ZF_JZ(fz_le_jz, a <= k)
#define ZF_LABELS                                                                      \
  &&fz_add, &&fz_sub, &&fz_add_store, &&fz_sub_store, &&fz_lt, &&fz_gt, &&fz_eq, &&fz_ne, \
      &&fz_ge, &&fz_le, &&fz_lt_jz, &&fz_gt_jz, &&fz_eq_jz, &&fz_ne_jz, &&fz_ge_jz, &&fz_le_jz

// The counters a chain of cached runs changes.
struct FusedCounters {
  uint64_t pc, pos, left;
};

// Runs the cached run fz, which starts by pushing the Int operand, and every
// cached run that follows it, until one ends where none starts; returns how
// many runs it ran, with counters.pc at the instruction to dispatch next. The
// caller has checked what its dispatch of fz would (the frame inside the stack,
// room for the two pushes, two instructions of budget). Kept out of run(), whose
// many values crowd the registers, so that these few stay in them while a loop
// runs here.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noinline, optimize("no-crossjumping", "no-gcse")))
#else
__attribute__((noinline))
#endif
uint64_t run_fused(const FusedRun* fcache, const uint8_t* d, Variant* st, uint64_t base, FusedCounters& counters,
                   const FusedRun* fz, int32_t operand) {
  static const void* const kRun[kFusedHandlers] = {ZF_LABELS};
  uint64_t pc = counters.pc, pos = counters.pos, left = counters.left, runs = 1;
  goto* kRun[fz->handler];
// An entry for pc was only ever filled while pc lay in this program's code area.
#define ZF_A operand
#define ZF_DONE() goto done
#define ZF_NEXT()                                                                                  \
  do {                                                                                             \
    const FusedRun* const nz = &fcache[FusedCache::slot(pc)];                                      \
    if (nz->pc != pc || nz->kind == FuseKind::None || left < 3 || d[pc] != uint8_t(Op::PushStack)) \
      goto done;                                                                                   \
    const uint64_t nslot = base + uint64_t(int64_t(int8_t(d[pc + 1])));                            \
    if (pos + 1 >= N - base || nslot >= N || !st[nslot].is_int()) goto done;                       \
    left -= 1;                                                                                     \
    runs += 1;                                                                                     \
    fz = nz;                                                                                       \
    operand = st[nslot].as_int();                                                                  \
    goto* kRun[nz->handler];                                                                       \
  } while (0)
  ZF_HANDLERS()
#undef ZF_A
#undef ZF_DONE
#undef ZF_NEXT
done:
  counters.pc = pc;
  counters.pos = pos;
  counters.left = left;
  return runs;
}

}  // namespace

StepStop Context::step(const Parser& parser, ScriptHost& host, std::optional<Error>& error,
                       const SyscallBindings* bound) {
  const auto bytes = parser.bytes();
  const uint8_t* d = bytes.data();
  const uint64_t size = bytes.size();
  const uint64_t code_end = parser.header_offset;
  Variant* st = stack.data();
  // The rules of every instruction in full; run() handles the common cases itself.

#define ZFAIL(expr)            \
  do {                         \
    error.emplace(expr);       \
    return StepStop::Error;    \
  } while (0)
#define ZNEED(n) \
  if (size - cursor < (n)) ZFAIL(out_of_bounds())
#define ZCHECK(expr)                                      \
  do {                                                    \
    auto zs_ = (expr);                                    \
    if (!zs_.ok()) ZFAIL(std::move(zs_).error());         \
  } while (0)

  auto rd_u16 = [&](uint64_t at) { return uint16_t(d[at] | d[at + 1] << 8); };
  auto rd_u32 = [&](uint64_t at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;  // little-endian host
  };
  {
    const uint64_t pc = cursor;
    if (pc < 4 || pc >= code_end) return StepStop::OutOfCode;
    const uint8_t op = d[pc];
    cursor = pc + 1;
    switch (op) {
      case uint8_t(Op::Nop): break;
      case uint8_t(Op::InitStack): {
        ZNEED(2);
        auto args = int8_t(d[cursor]), locals = int8_t(d[cursor + 1]);
        cursor += 2;
        ZCHECK(init_stack(args, locals));
        break;
      }
      case uint8_t(Op::Call): {
        ZNEED(4);
        uint32_t target = rd_u32(cursor);
        cursor += 4;
        if (!parser.in_code_area(target)) ZFAIL(Error("call: address is not in the code area"));
        const uint64_t base = cur_stack_base, pos = cur_stack_pos;
        ZCHECK(push(Variant::frame(SavedStackInfo{base, pos, cursor, 0})));
        cur_stack_base = base + pos + 1;
        cur_stack_pos = 0;
        cursor = target;
        break;
      }
      case uint8_t(Op::Syscall): {
        ZNEED(2);
        uint16_t sid = rd_u16(cursor);
        cursor += 2;
        return syscall(parser, host, sid, error, bound);
      }
      case uint8_t(Op::Ret):
      case uint8_t(Op::Retv):
        ZCHECK(op == uint8_t(Op::Retv) ? retv() : ret());
        if (should_exit) return StepStop::Exit;
        break;
      case uint8_t(Op::Jmp): {
        ZNEED(4);
        cursor = rd_u32(cursor);
        break;
      }
      case uint8_t(Op::Jz): {
        ZNEED(4);
        uint32_t target = rd_u32(cursor);
        cursor += 4;
        auto v = pop();
        if (!v.ok()) ZFAIL(std::move(v).error());
        if (v->is_nil()) cursor = target;
        break;
      }
      case uint8_t(Op::PushNil): ZCHECK(push(Variant())); break;
      case uint8_t(Op::PushTrue): ZCHECK(push(Variant::truth())); break;
      case uint8_t(Op::PushI32): {
        ZNEED(4);
        auto v = int32_t(rd_u32(cursor));
        cursor += 4;
        ZCHECK(push(Variant::integer(v)));
        break;
      }
      case uint8_t(Op::PushI16): {
        ZNEED(2);
        auto v = int16_t(rd_u16(cursor));
        cursor += 2;
        ZCHECK(push(Variant::integer(v)));
        break;
      }
      case uint8_t(Op::PushI8): {
        ZNEED(1);
        auto v = int8_t(d[cursor]);
        cursor += 1;
        ZCHECK(push(Variant::integer(v)));
        break;
      }
      case uint8_t(Op::PushF32): {
        ZNEED(4);
        uint32_t bits = rd_u32(cursor);
        cursor += 4;
        float f;
        std::memcpy(&f, &bits, 4);
        ZCHECK(push(Variant::real(f)));
        break;
      }
      case uint8_t(Op::PushString): {
        ZNEED(1);
        uint8_t len = d[cursor];
        cursor += 1;
        const uint64_t at = cursor;
        auto text = parser.read_cstring(at, len);
        if (!text.ok()) ZFAIL(std::move(text).error());
        cursor += len;
        ZCHECK(push(Variant::const_string(std::move(*text), uint32_t(at))));
        break;
      }
      case uint8_t(Op::PushGlobal): {
        ZNEED(2);
        uint16_t key = rd_u16(cursor);
        cursor += 2;
        ZCHECK(push_global(key));
        break;
      }
      case uint8_t(Op::PushStack): {
        ZNEED(1);
        auto index = int8_t(d[cursor]);
        cursor += 1;
        auto slot = frame_slot(index);
        if (!slot.ok()) ZFAIL(std::move(slot).error());
        ZCHECK(push(st[*slot]));
        break;
      }
      case uint8_t(Op::PushGlobalTable): {
        ZNEED(2);
        uint16_t key = rd_u16(cursor);
        cursor += 2;
        ZCHECK(push_global_table(key));
        break;
      }
      case uint8_t(Op::PushLocalTable): {
        ZNEED(1);
        auto local = int8_t(d[cursor]);
        cursor += 1;
        ZCHECK(push_local_table(local));
        break;
      }
      case uint8_t(Op::PushTop): {
        if (cur_stack_pos == 0) ZFAIL(no_top());
        auto slot = frame_slot(int64_t(std::min<uint64_t>(cur_stack_pos, N + 1)) - 1);
        if (!slot.ok()) ZFAIL(std::move(slot).error());
        ZCHECK(push(st[*slot]));
        break;
      }
      case uint8_t(Op::PushReturnValue): ZCHECK(push_return_value()); break;
      case uint8_t(Op::PopGlobal): {
        ZNEED(2);
        uint16_t key = rd_u16(cursor);
        cursor += 2;
        ZCHECK(pop_global(key));
        break;
      }
      case uint8_t(Op::LocalCopy): {
        ZNEED(1);
        auto index = int8_t(d[cursor]);
        cursor += 1;
        ZCHECK(local_copy(index));
        break;
      }
      case uint8_t(Op::PopGlobalTable): {
        ZNEED(2);
        uint16_t key = rd_u16(cursor);
        cursor += 2;
        ZCHECK(pop_global_table(key));
        break;
      }
      case uint8_t(Op::PopLocalTable): {
        ZNEED(1);
        auto local = int8_t(d[cursor]);
        cursor += 1;
        ZCHECK(pop_local_table(local));
        break;
      }
      case uint8_t(Op::Neg): ZCHECK(neg()); break;
      case uint8_t(Op::Add):
      case uint8_t(Op::Sub):
      case uint8_t(Op::Sete):
      case uint8_t(Op::Setne):
      case uint8_t(Op::Setg):
      case uint8_t(Op::Setle):
      case uint8_t(Op::Setl):
      case uint8_t(Op::Setge):
      case uint8_t(Op::Mul):
      case uint8_t(Op::Div):
      case uint8_t(Op::Modulo):
      case uint8_t(Op::Bittest):
      case uint8_t(Op::And):
      case uint8_t(Op::Or): ZCHECK(binary(Op(op))); break;
      default:
        ZLOG_ERROR(kTarget, "unknown opcode: {:#02x} @ {:#08x}, thread: {}", op, pc, id);
        backtrace();
        return StepStop::InvalidOpcode;
    }
  }
  return StepStop::Budget;
#undef ZFAIL
#undef ZNEED
#undef ZCHECK
}

// The common instructions in their successful form, without building results,
// with the cursor and frame counters kept in registers and one indirect jump per
// handler; anything unusual (an error to report, a heap value, a root return)
// goes through step(), which starts the same instruction again from the top.
// GCC would otherwise merge the handlers' dispatch tails into one shared jump,
// which costs the branch predictor its per-handler history.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
StepStop Context::run(const Parser& parser, ScriptHost& host, uint64_t& budget, std::optional<Error>& error,
                       const SyscallBindings* bound) {
#define ZS8 &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow, &&slow
#define ZS72 ZS8, ZS8, ZS8, ZS8, ZS8, ZS8, ZS8, ZS8, ZS8
  static const void* const kDispatch[256] = {
      &&op_nop, &&op_init_stack, &&op_call, &&op_syscall, &&op_ret,
      &&op_retv, &&op_jmp, &&op_jz, &&op_push_nil, &&op_push_true,
      &&op_push_i32, &&op_push_i16, &&op_push_i8, &&slow, &&slow,
      &&slow, &&op_push_stack, &&slow, &&slow, &&slow,
      &&op_push_return_value, &&slow, &&op_local_copy, &&slow, &&slow,
      &&slow, &&op_add, &&op_sub, &&slow, &&slow,
      &&slow, &&slow, &&slow, &&slow, &&op_sete,
      &&op_setne, &&op_setg, &&op_setle, &&op_setl, &&op_setge,
      ZS72, ZS72, ZS72};  // 216 opcodes outside the table
#undef ZS8
#undef ZS72
  const auto bytes = parser.bytes();
  const uint8_t* const d = bytes.data();
  // Operands of an instruction that starts in the code area never run past the
  // file: the header, at least 15 bytes, follows the code area.
  const uint64_t code_end = parser.header_offset;
  const uint64_t code_span = code_end > 4 ? code_end - 4 : 0;
  Variant* const st = stack.data();
  uint64_t left = budget;
  uint64_t pc = cursor, base = cur_stack_base, pos = cur_stack_pos;
  StepStop result = StepStop::Budget;
  static const void* const kFused[kFusedHandlers] = {ZF_LABELS};
  // Bound calls are taken straight from the table below, and the host's request
  // queue looked at without asking, when the bindings were made for this host.
  const bool own_bindings = bound && bound->made_for(host);
  const auto fast_calls = own_bindings ? bound->untraced() : std::span<const SyscallBindings::Entry>();
  const ThreadWrapper* const requests = own_bindings ? bound->requests() : nullptr;
  fused_.bind(parser.data);
  FusedRun* const fcache = fused_.entries();
  syscall_failed_ = false;  // a failure seen outside a run is not charged here
  FusedRun* fz = nullptr;
  int32_t fz_a = 0;
// The decoded run starting at pc (whose first instruction ends at AFTER) into fz.
#define ZFUSED_LOOKUP(AFTER)                                                  \
  do {                                                                        \
    fz = &fcache[FusedCache::slot(pc)];                                       \
    if (fz->pc != pc) *fz = decode_fused_run(d, code_end, pc, (AFTER));       \
  } while (0)
  auto rd_u32 = [&](uint64_t at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
  };

// A syscall's cost beyond its dispatch, as much of it as the budget holds: a
// budget it empties ends the run at the next dispatch.
#define ZCHARGE_SYSCALL()                                                                                \
  do {                                                                                                   \
    const uint64_t extra = (std::exchange(syscall_failed_, false) ? kFailedSyscallCost : kSyscallCost) - 1; \
    left = left > extra ? left - extra : 0;                                                              \
  } while (0)
// pc - 4 < code_span is 4 <= pc < code_end in one unsigned test.
#define ZDISPATCH()                          \
  do {                                       \
    if (left-- == 0) goto out_budget;        \
    if (pc - 4 >= code_span) goto out_code;  \
    goto* kDispatch[d[pc]];                  \
  } while (0)
// Every handler below runs with the frame inside the stack (base < N and
// pos <= N - base): the counters are checked on entry and after each slow step,
// and counters outside that go the careful way, one step() per instruction.
// Each handler keeps it, so the handlers test only what they change.
#define ZFRAME_OK (base < N && pos <= N - base)
#define ZCAN_PUSH (pos < N - base)
#define ZTOP (base + pos - 1)
// Checks that the record at base - 1 is a packed, non-root record whose frame lies
// plainly inside the stack (anything else goes slow), then pulls its fields.
#define ZFRAME_RECORD(rb, rp, rargs, raddr)                                                   \
  if (base == 0) goto slow;                                                                    \
  const Variant& rec = st[base - 1];                                                           \
  if (!rec.is_packed_frame() || rec.packed_return_addr() == Variant::kPackedRootAddr) goto slow; \
  const uint64_t rb = rec.packed_stack_base(), rp = rec.packed_stack_pos();                    \
  const uint64_t rargs = rec.packed_args(), raddr = rec.packed_return_addr();                  \
  if (rb >= N || rp > N - rb || rargs > rp) goto slow;
// The caller's frame back, its arguments dropped.
#define ZRETURN_TO(rb, rp, rargs, raddr)                                                      \
  do {                                                                                         \
    const uint64_t new_pos = rp - rargs;                                                       \
    Variant* arg = st + rb + new_pos;                                                          \
    for (uint64_t k = rargs; k != 0; --k, ++arg) arg->set_nil();                               \
    base = rb;                                                                                 \
    pos = new_pos;                                                                             \
    pc = raddr;                                                                                \
    ZDISPATCH();                                                                               \
  } while (0)

// Ends a run: when the next instruction starts another cached run (as in a loop
// whose test and step are both runs), goes straight to it with the checks and
// the count that its dispatch and push_stack would make; otherwise dispatches.
// An entry for pc was only ever filled while pc lay in this program's code area.
#define ZFUSED_NEXT()                                                                        \
  do {                                                                                       \
    FusedRun* const nz = &fcache[FusedCache::slot(pc)];                                      \
    if (nz->pc == pc && nz->kind != FuseKind::None && left >= 3 &&                           \
        d[pc] == uint8_t(Op::PushStack)) {                                                   \
      const uint64_t nslot = base + uint64_t(int64_t(int8_t(d[pc + 1])));                    \
      if (pos + 1 < N - base && nslot < N && st[nslot].is_int()) {                           \
        left -= 1;                                                                           \
        fz = nz;                                                                             \
        fz_a = st[nslot].as_int();                                                           \
        if (__builtin_expect(!nz->short_chain, 0)) goto fused;                               \
        goto* kFused[nz->handler];                                                           \
      }                                                                                      \
    }                                                                                        \
    ZDISPATCH();                                                                             \
  } while (0)

  if (!ZFRAME_OK) goto careful;
  ZDISPATCH();

// Counters outside the frame (only a restored snapshot can hold such): every
// instruction runs through step(), which reports what is wrong with them.
careful:
  if (left-- == 0) goto out_budget;
  if (pc - 4 >= code_span) goto out_code;
  goto slow;

op_nop:
  pc += 1;
  ZDISPATCH();
op_push_nil:
  if (!ZCAN_PUSH) goto slow;
  st[base + pos].set_nil();
  pos += 1;
  pc += 1;
  ZDISPATCH();
op_push_true:
  if (!ZCAN_PUSH) goto slow;
  st[base + pos].set_bool(true);
  pos += 1;
  pc += 1;
  ZDISPATCH();
op_push_i8:
  if (!ZCAN_PUSH) goto slow;
  st[base + pos].set_int(int8_t(d[pc + 1]));
  pos += 1;
  pc += 2;
  ZDISPATCH();
op_push_i16:
  if (!ZCAN_PUSH) goto slow;
  st[base + pos].set_int(int16_t(d[pc + 1] | d[pc + 2] << 8));
  pos += 1;
  pc += 3;
  ZDISPATCH();
op_push_i32:
  if (!ZCAN_PUSH) goto slow;
  st[base + pos].set_int(int32_t(rd_u32(pc + 1)));
  pos += 1;
  pc += 5;
  ZDISPATCH();
op_push_stack: {
  if (!ZCAN_PUSH) goto slow;
  const int64_t slot = int64_t(base) + int8_t(d[pc + 1]);
  if (slot < 0 || uint64_t(slot) >= N) goto slow;
  // Only an Int push followed by a constant push can start a run.
  if (st[slot].is_int() && (d[pc + 2] == uint8_t(Op::PushI8) || d[pc + 2] == uint8_t(Op::PushI32)) &&
      left >= 2 && pos + 1 < N - base) {
    ZFUSED_LOOKUP(pc + 2);
    if (fz->kind != FuseKind::None) {
      fz_a = st[slot].as_int();
      goto* kFused[fz->handler];
    }
  }
  // "push_stack x; retv", returning a local or an argument, as one step when the
  // return is a plain one: the value goes straight to the register and the slot
  // it would have passed through is left Nil, as the two steps leave it.
  if (d[pc + 2] == uint8_t(Op::Retv) && left != 0 && pc + 2 - 4 < code_span && base != 0) {
    const Variant& rec = st[base - 1];
    if (rec.is_packed_frame() && rec.packed_return_addr() != Variant::kPackedRootAddr) {
      const uint64_t rb = rec.packed_stack_base(), rp = rec.packed_stack_pos();
      const uint64_t rargs = rec.packed_args(), raddr = rec.packed_return_addr();
      if (rb < N && rp <= N - rb && rargs <= rp) {
        left -= 1;
        return_value.assign(st[slot]);
        st[base + pos].set_nil();
        ZRETURN_TO(rb, rp, rargs, raddr);
      }
    }
  }
  st[base + pos].assign(st[slot]);
  pos += 1;
  pc += 2;
  ZDISPATCH();
}
op_local_copy: {
  if (pos == 0) goto slow;
  const int64_t slot = int64_t(base) + int8_t(d[pc + 1]);
  if (slot < 0 || uint64_t(slot) >= N) goto slow;
  if (uint64_t(slot) != ZTOP) st[slot].take(st[ZTOP]);
  pos -= 1;
  pc += 2;
  ZDISPATCH();
}
op_push_return_value:
  if (!ZCAN_PUSH) goto slow;
  if (return_value.is_int() && (d[pc + 1] == uint8_t(Op::PushI8) || d[pc + 1] == uint8_t(Op::PushI32)) &&
      left >= 2 && pos + 1 < N - base) {
    ZFUSED_LOOKUP(pc + 1);
    if (fz->kind != FuseKind::None) {
      fz_a = return_value.as_int();
      return_value.set_nil();
      goto* kFused[fz->handler];
    }
  }
  // "push_return_value; local_copy x", the usual way to keep a result, as one
  // step: the slot the value passed through is left Nil, as the copy leaves it.
  if (d[pc + 1] == uint8_t(Op::LocalCopy) && left != 0 && pc + 1 - 4 < code_span) {
    const int64_t slot = int64_t(base) + int8_t(d[pc + 2]);
    if (slot >= 0 && uint64_t(slot) < N) {
      left -= 1;
      st[base + pos].set_nil();
      st[slot].take(return_value);
      pc += 3;
      ZDISPATCH();
    }
  }
  st[base + pos].take(return_value);  // leaves the register Nil
  pos += 1;
  pc += 1;
  ZDISPATCH();

#define ZF_A fz_a
#define ZF_DONE() ZDISPATCH()
#define ZF_NEXT() ZFUSED_NEXT()
  ZF_HANDLERS()
#undef ZF_A
#undef ZF_DONE
#undef ZF_NEXT

// A chain of runs, as in a loop whose test and step are runs, goes on in
// run_fused(), where the counters stay in registers; the instruction after it is
// dispatched here. An entry whose chain ended soon is run here from then on,
// since leaving this loop costs more than a short chain gains.
fused: {
  FusedCounters c{pc, pos, left};
  if (run_fused(fcache, d, st, base, c, fz, fz_a) < 3) fz->short_chain = true;
  pc = c.pc;
  pos = c.pos;
  left = c.left;
  ZDISPATCH();
}
op_jmp:
  pc = rd_u32(pc + 1);
  ZDISPATCH();
op_jz:
  if (pos == 0) goto slow;
  pc = st[ZTOP].is_nil() ? rd_u32(pc + 1) : pc + 5;
  st[ZTOP].set_nil();
  pos -= 1;
  ZDISPATCH();

#define ZINT_BINARY(label, expr)                          \
  label: {                                                \
    if (pos < 2) goto slow;                               \
    Variant& lhs = st[ZTOP - 1];                          \
    Variant& rhs = st[ZTOP];                              \
    if (!lhs.is_int() || !rhs.is_int()) goto slow;        \
    const int32_t a = lhs.as_int(), b = rhs.as_int();     \
    rhs.set_nil();                                        \
    expr;                                                 \
    pos -= 1;                                             \
    pc += 1;                                              \
    ZDISPATCH();                                          \
  }
  ZINT_BINARY(op_add, lhs.set_int(int32_t(uint32_t(a) + uint32_t(b))))
  ZINT_BINARY(op_sub, lhs.set_int(int32_t(uint32_t(a) - uint32_t(b))))
  ZINT_BINARY(op_sete, lhs.set_bool(a == b))
  ZINT_BINARY(op_setne, lhs.set_bool(a != b))
  ZINT_BINARY(op_setg, lhs.set_bool(a > b))
  ZINT_BINARY(op_setle, lhs.set_bool(a >= b))  // named the other way round
  ZINT_BINARY(op_setl, lhs.set_bool(a < b))
  ZINT_BINARY(op_setge, lhs.set_bool(a <= b))  // named the other way round
#undef ZINT_BINARY

op_call: {
  // The callee's base, base + pos + 1, must stay inside the stack too.
  if (pos + 1 >= N - base) goto slow;
  const uint32_t target = rd_u32(pc + 1);
  if (target < 4 || target >= code_end || pc + 5 >= Variant::kPackedRootAddr) goto slow;
  const uint64_t callee = base + pos + 1;
  // A function normally starts with init_stack: the call makes its frame whole,
  // the record with its args and the locals Nil, when the counts are plain.
  if (d[target] == uint8_t(Op::InitStack) && left != 0) {
    const int8_t args = int8_t(d[target + 1]), locals = int8_t(d[target + 2]);
    if (args >= 0 && locals >= 0 && uint64_t(locals) <= N - callee) {
      --left;
      st[base + pos].set_packed_frame(base, pos, uint32_t(pc + 5), uint32_t(args));
      for (int i = 0; i < locals; ++i) st[callee + uint64_t(i)].set_nil();
      base = callee;
      pos = uint64_t(locals);
      pc = target + 3;
      ZDISPATCH();
    }
  }
  st[base + pos].set_packed_frame(base, pos, uint32_t(pc + 5));
  base = callee;
  pos = 0;
  pc = target;
  ZDISPATCH();
}
op_init_stack: {
  if (base == 0) goto slow;
  const int8_t args = int8_t(d[pc + 1]), locals = int8_t(d[pc + 2]);
  if (args < 0 || locals < 0 || uint64_t(locals) > N - base - pos || !st[base - 1].is_frame()) goto slow;
  st[base - 1].set_frame_args(uint64_t(args));
  for (int i = 0; i < locals; ++i) st[base + pos + uint64_t(i)].set_nil();
  pos += uint64_t(locals);
  pc += 3;
  ZDISPATCH();
}
#define ZRETURN(label, with_value)                                                              \
  label: {                                                                                     \
    if ((with_value) && pos == 0) goto slow;                                                   \
    ZFRAME_RECORD(rb, rp, rargs, raddr)                                                        \
    if (with_value) return_value.take(st[ZTOP]);                                               \
    else return_value.set_nil();                                                               \
    ZRETURN_TO(rb, rp, rargs, raddr);                                                          \
  }
  ZRETURN(op_ret, false)
  ZRETURN(op_retv, true)
#undef ZRETURN
#undef ZFRAME_RECORD
#undef ZRETURN_TO

// A syscall whose handler queued nothing for the scheduler needs no stop: the
// scheduler would only start this thread again at the next instruction.
op_syscall: {
  // The common call: a bound handler, no trace, its arguments in the frame.
  const uint16_t sid = uint16_t(d[pc + 1] | d[pc + 2] << 8);
  if (sid >= fast_calls.size() || pos < fast_calls[sid].direct_min_pos) goto syscall_full;
  const SyscallBindings::Entry& e = fast_calls[sid];
  const uint64_t n = e.arg_count;
  Variant* const args = st + base + pos - n;
  cursor = pc + 3;
  cur_stack_base = base;
  cur_stack_pos = pos;
  {
    auto r = e.call.invoke(host, e.call.fn, std::span<const Variant>(args, n));
    for (uint64_t k = 0; k < n; ++k) args[k].set_nil();
    if (r.ok()) return_value.take(*r);
    else take_syscall_result(r);
  }
  ZCHARGE_SYSCALL();
  pos -= n;
  pc += 3;
  if (requests ? !requests->empty() : host.requests_waiting()) {
    result = StepStop::Syscall;
    goto out;
  }
  // "push_return_value; local_copy x", the usual way to keep the result, as the
  // end of this step, with the stack and the register as the two steps leave them.
  // The two opcodes are read in one load; the file goes on past pc + 2 (see code_span).
  uint16_t pair;
  std::memcpy(&pair, d + pc, 2);
  if (pair == kResultToLocal && left >= 2 && pc + 1 - 4 < code_span && ZCAN_PUSH) {
    const int64_t slot = int64_t(base) + int8_t(d[pc + 2]);
    if (slot >= 0 && uint64_t(slot) < N) {
      left -= 2;
      st[base + pos].set_nil();
      st[slot].take(return_value);
      pc += 3;
      ZFUSED_NEXT();
    }
  }
  ZDISPATCH();
}
syscall_full:
  cursor = pc + 3;
  cur_stack_base = base;
  cur_stack_pos = pos;
  result = syscall(parser, host, uint16_t(d[pc + 1] | d[pc + 2] << 8), error, bound);
  ZCHARGE_SYSCALL();
  pc = cursor;
  base = cur_stack_base;
  pos = cur_stack_pos;
  if (result != StepStop::Syscall || host.requests_waiting()) goto out;
  result = StepStop::Budget;
  ZDISPATCH();

slow:
  cursor = pc;
  cur_stack_base = base;
  cur_stack_pos = pos;
  result = step(parser, host, error, bound);
  if (result == StepStop::Syscall) ZCHARGE_SYSCALL();
  pc = cursor;
  base = cur_stack_base;
  pos = cur_stack_pos;
  if (result != StepStop::Budget) goto out;
  if (!ZFRAME_OK) goto careful;
  ZDISPATCH();

out_budget:
  left = 0;
  result = StepStop::Budget;
  goto out;
out_code:
  result = StepStop::OutOfCode;
out:
  cursor = pc;
  cur_stack_base = base;
  cur_stack_pos = pos;
  budget = left;
  return result;
#undef ZDISPATCH
#undef ZCHARGE_SYSCALL
#undef ZFUSED_NEXT
#undef ZFUSED_LOOKUP
#undef ZFRAME_OK
#undef ZCAN_PUSH
#undef ZTOP
}
#undef ZF_PUSH
#undef ZF_STORE
#undef ZF_JZ
#undef ZF_ADD
#undef ZF_SUB
#undef ZF_HANDLERS
#undef ZF_LABELS

void Context::print_stack() const {
  ZLOG_ERROR(kTarget, "thread id : {}", id);
  ZLOG_ERROR(kTarget, "pc: {:x}", cursor);
  std::string list = "[";
  const uint64_t top = std::min<uint64_t>(cur_stack_base > N ? N : cur_stack_base + std::min(cur_stack_pos, N), N - 1);
  for (uint64_t i = 0; i <= top; ++i) list += (i ? ", " : "") + stack[i].debug();
  ZLOG_ERROR(kTarget, "stack: {}]", list);
}

void Context::backtrace() const {
  ZLOG_ERROR(kTarget, "backtrace for context: {}", id);
  const uint64_t top = cur_stack_base > 2 * N ? 2 * N : cur_stack_base + std::min(cur_stack_pos, 2 * N);
  for (uint64_t p = top; p >= 1; --p) {
    if (p < N) ZLOG_INFO(kTarget, "pos: {}, value: Some({})", p, stack[p].debug());
    else ZLOG_INFO(kTarget, "pos: {}, value: None", p);
  }
}

}  // namespace zantho
