/*
 * Recognises a fixed set of short instruction patterns that follow an Int push, and records which
 * fused handler runs them and where execution resumes. A push_i8 or push_i32 must come first, then
 * an add, a sub or one of six set* comparisons. After a comparison, a jz may follow; after
 * arithmetic, a local_copy may follow, optionally with a jmp after it. Any mismatch returns the
 * run with kind None, so the push executes alone.
 */
#include "vm/fused_cache.hpp"

#include <cstring>

#include "vm/opcode.hpp"

namespace zantho {

FusedRun decode_fused_run(const uint8_t* d, uint64_t code_end, uint64_t pc, uint64_t after) {
  FusedRun r;
  r.pc = uint32_t(pc);
  // Every byte read below lies inside the code area.
  auto has = [&](uint64_t at, uint64_t n) { return at < code_end && code_end - at >= n; };
  uint64_t at = after;
  if (has(at, 2) && d[at] == uint8_t(Op::PushI8)) {
    r.k = int8_t(d[at + 1]);
    at += 2;
  } else if (has(at, 5) && d[at] == uint8_t(Op::PushI32)) {
    uint32_t v;
    std::memcpy(&v, d + at + 1, 4);
    r.k = int32_t(v);
    at += 5;
  } else {
    return r;
  }
  if (!has(at, 1)) return r;
  bool compare = true;
  switch (Op(d[at])) {
    case Op::Add: r.op = 0; compare = false; break;
    case Op::Sub: r.op = 1; compare = false; break;
    case Op::Setl: r.op = uint8_t(FuseCmp::Lt); break;
    case Op::Setg: r.op = uint8_t(FuseCmp::Gt); break;
    case Op::Sete: r.op = uint8_t(FuseCmp::Eq); break;
    case Op::Setne: r.op = uint8_t(FuseCmp::Ne); break;
    case Op::Setle: r.op = uint8_t(FuseCmp::Ge); break;  // named the other way round
    case Op::Setge: r.op = uint8_t(FuseCmp::Le); break;
    default: return r;
  }
  at += 1;
  // next lies just past the operator unless a jz or local_copy is absorbed below.
  r.next = uint32_t(at);
  r.kind = compare ? FuseKind::Compare : FuseKind::Arith;
  if (compare && has(at, 5) && d[at] == uint8_t(Op::Jz)) {
    std::memcpy(&r.target, d + at + 1, 4);
    r.next = uint32_t(at + 5);
    r.kind = FuseKind::CompareJz;
  } else if (!compare && has(at, 2) && d[at] == uint8_t(Op::LocalCopy)) {
    r.local = int8_t(d[at + 1]);
    // next excludes any following jmp, so when then_jmp is set it is the jmp's own offset.
    r.next = uint32_t(at + 2);
    r.kind = FuseKind::ArithStore;
    at += 2;
    if (has(at, 5) && d[at] == uint8_t(Op::Jmp)) {
      std::memcpy(&r.target, d + at + 1, 4);
      r.then_jmp = true;
    }
  }
  switch (r.kind) {
    // For example, CompareJz with Le gives 10 + 5 = 15, the highest index below kFusedHandlers.
    case FuseKind::Arith: r.handler = kFusedArith + r.op; break;
    case FuseKind::ArithStore: r.handler = kFusedArithStore + r.op; break;
    case FuseKind::Compare: r.handler = kFusedCompare + r.op; break;
    case FuseKind::CompareJz: r.handler = kFusedCompareJz + r.op; break;
    case FuseKind::None: break;
  }
  return r;
}

}  // namespace zantho
