// Script value rules: arithmetic, comparisons, tables and the debug text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vm/variant.hpp"
#include "support/script_fixture.hpp"

namespace zantho {
namespace {

// Short builders for the tables below. C always attaches 12 as the second field, which debug
// prints as ConstString("t", 12).
Variant I(int32_t v) { return Variant::integer(v); }
Variant F(float v) { return Variant::real(v); }
Variant S(const char* s) { return Variant::string(s); }
Variant C(const char* s) { return Variant::const_string(s, 12); }

// One row is an operator function, two operands and the expected debug text of the result. The
// label is shown when the row fails.
struct ArithCase {
  const char* what;
  Variant (*op)(const Variant&, const Variant&);
  Variant lhs, rhs;
  std::string expect;
};

TEST(VariantArithmetic, Table) {
  const float big = 3.0e38f;
  // 2^24 + 1 = 16777217 is the smallest positive int a float cannot hold. Converting it to single
  // precision gives 16777216, which exposes where each operator rounds.
  const int32_t n = (1 << 24) + 1;
  // The rows set these rules. Ints wrap on overflow. Division or remainder by zero and INT32_MIN /
  // -1 give Nil. Remainder accepts only Ints. Mixed Int and Float give a Float. Mismatched types
  // give Nil, except string concatenation. Bit tests outside 0..31 give Nil.
  const ArithCase cases[] = {
      {"int overflow wraps", vm_add, I(2147483647), I(1), "Int(-2147483648)"},
      {"min / -1", vm_div, I(INT32_MIN), I(-1), "Nil"},
      {"truncating division", vm_div, I(7), I(-2), "Int(-3)"},
      {"int / 0", vm_div, I(7), I(0), "Nil"},
      {"remainder takes lhs sign", vm_mod, I(-7), I(2), "Int(-1)"},
      {"remainder by 0", vm_mod, I(7), I(0), "Nil"},
      {"remainder of floats", vm_mod, F(7), I(2), "Nil"},
      {"mixed sum", vm_add, I(1), F(0.5f), "Float(1.5)"},
      {"int + string", vm_add, I(1), S("a"), "Nil"},
      {"string + const string", vm_add, S("a"), C("b"), "String(\"ab\")"},
      {"string - string", vm_sub, S("a"), S("b"), "Nil"},
      {"float / float zero", vm_div, F(1), F(0), "Nil"},
      {"float / int zero", vm_div, F(1), I(0), "Nil"},
      {"quotient overflows single", vm_div, F(big), F(0.5f), "Float(inf)"},
      {"product overflows single", vm_mul, F(big), I(2), "Float(inf)"},
      // A Float lhs rounds an Int rhs to single precision first; the other way round does not.
      {"float + int rounds int", vm_add, F(0.5f), I(n), "Float(16777216.0)"},
      {"int + float exact", vm_add, I(n), F(0.5f), "Float(16777218.0)"},
      {"difference exact then rounded", vm_sub, I(n), F(0.5f), "Float(16777216.0)"},
      {"nil arithmetic", vm_mul, Variant(), I(2), "Nil"},
      {"bit 2 of 5", vm_bittest, I(5), I(2), "True"},
      {"bit 1 of 5", vm_bittest, I(5), I(1), "Nil"},
      {"bit 31", vm_bittest, I(INT32_MIN), I(31), "True"},
      {"bit 32", vm_bittest, I(5), I(32), "Nil"},
      {"bit -1", vm_bittest, I(5), I(-1), "Nil"},
  };
  // The label is streamed into the failure message, so a mismatch names its row.
  for (const auto& c : cases) EXPECT_EQ(c.op(c.lhs, c.rhs).debug(), c.expect) << c.what;
}

// Negating INT32_MIN wraps back to itself. A Float is negated by flipping only its sign bit, so
// 0.0 becomes -0.0 and a NaN keeps its payload. Strings pass through unchanged.
TEST(VariantArithmetic, NegationFlipsFloatSignBitOnly) {
  EXPECT_EQ(vm_neg(I(INT32_MIN)).debug(), "Int(-2147483648)");
  EXPECT_EQ(vm_neg(F(0.0f)).debug(), "Float(-0.0)");
  float nan = std::numeric_limits<float>::quiet_NaN();
  Variant neg = vm_neg(F(nan));
  uint32_t a, b;
  float x = nan, y = neg.as_float();
  std::memcpy(&a, &x, 4);
  std::memcpy(&b, &y, 4);
  // The two bit patterns may differ in the sign bit alone.
  EXPECT_EQ(a ^ b, 0x80000000u);
  EXPECT_EQ(vm_neg(S("s")).debug(), "String(\"s\")");
}

// The rows set these rules. An Int never equals a Float, yet they order by value. NaN equals and
// orders below nothing. Tables are never equal, even to themselves. Strings and const strings
// compare equal by bytes and order bytewise. Int 0 counts as true.
TEST(VariantCompare, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Table t;
  struct Case {
    const char* what;
    Variant got;
    bool expect;
  } cases[] = {
      {"1 == 1.0", I(1).equal(F(1)), false},
      {"nil == nil", Variant().equal(Variant()), true},
      {"0.0 == -0.0", F(0.0f).equal(F(-0.0f)), true},
      {"nan == nan", F(nan).equal(F(nan)), false},
      {"string == const string", S("ab").equal(C("ab")), true},
      {"tables never equal", Variant::table(t).equal(Variant::table(t)), false},
      {"1 < 1.5", I(1).less(F(1.5f)), true},
      {"16777217 < 16777216.0 exactly", I((1 << 24) + 1).less(F(16777216.0f)), false},
      {"nan < 1", F(nan).less(I(1)), false},
      {"prefix is less", S("ab").less(C("abc")), true},
      {"bytewise order", S("b").less(S("ab")), false},
      {"1 <= string", I(1).less_equal(S("a")), true},
      {"nil >= nil", Variant().greater_equal(Variant()), true},
      {"1 > string", I(1).greater(S("a")), false},
      {"int 0 is true", I(0).logical_and(Variant::truth()), true},
      {"nil or nil", Variant().logical_or(Variant()), false},
  };
  // Each comparison yields a Variant, and only its truthiness is checked.
  for (const auto& c : cases) EXPECT_EQ(c.got.truthy(), c.expect) << c.what;
}

// count rises only for a new key, so assigning key 3 twice leaves it at 1. next_index becomes 4
// after key 3 and stays at 4 when the lower key 1 arrives. For key -1 it reads 4294967295.
TEST(VariantTable, AssignmentCountsNewKeysAndTracksNextIndex) {
  Table t;
  t.assign(-1, I(1));
  EXPECT_EQ(t.count, 1u);
  EXPECT_EQ(t.next_index, 4294967295u);
  Table u;
  u.assign(3, I(1));
  u.assign(3, I(2));
  EXPECT_EQ(u.count, 1u);
  EXPECT_EQ(u.next_index, 4u);
  u.assign(1, I(3));
  EXPECT_EQ(u.count, 2u);
  EXPECT_EQ(u.next_index, 4u);
}

// Changing a table nested inside copy b must leave the same path in a untouched, so copying clones
// nested tables too.
TEST(VariantTable, CopiesAreDeep) {
  Table inner;
  inner.assign(0, S("x"));
  Table outer;
  outer.assign(0, Variant::table(inner));
  Variant a = Variant::table(outer);
  Variant b = a;
  b.as_table()->table.at(0).as_table()->assign(0, I(5));
  EXPECT_EQ(a.as_table()->table.at(0).as_table()->find(0)->debug(), "String(\"x\")");
  EXPECT_EQ(b.as_table()->table.at(0).as_table()->find(0)->debug(), "Int(5)");
}

TEST(VariantDebug, Forms) {
  struct Case {
    Variant v;
    std::string text;
  } cases[] = {
      {Variant(), "Nil"},
      {Variant::truth(), "True"},
      {I(5), "Int(5)"},
      {F(1.5f), "Float(1.5)"},
      {F(2.0f), "Float(2.0)"},
      {F(0.1f), "Float(0.1)"},
      {F(-0.0f), "Float(-0.0)"},
      {F(1e20f), "Float(1e20)"},
      {F(1e-7f), "Float(1e-7)"},
      {F(1.5e16f), "Float(1.5e16)"},
      {F(123456.7f), "Float(123456.7)"},
      {F(0.0001f), "Float(0.0001)"},
      {F(std::numeric_limits<float>::infinity()), "Float(inf)"},
      {F(-std::numeric_limits<float>::infinity()), "Float(-inf)"},
      {F(std::numeric_limits<float>::quiet_NaN()), "Float(NaN)"},
      {S("a\"b\\c\n\x01"), "String(\"a\\\"b\\\\c\\n\\u{1}\")"},
      {C("t"), "ConstString(\"t\", 12)"},
      {Variant::frame({1, 2, kRootReturnAddr, 0}),
       "SavedStackInfo(SavedStackInfo { stack_base: 1, stack_pos: 2, return_addr: 18446744073709551615, args: 0 })"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.debug(), c.text);
  Table t;
  t.assign(2, I(1));
  t.assign(0, S("z"));
  EXPECT_EQ(Variant::table(t).debug(),
            "Table(Table { table: {0: String(\"z\"), 2: Int(1)}, count: 2, next_index: 3 })");
}

// A chain 3000 tables deep reports kMaxTableDepth + 1, so depth stops counting one level past the
// limit. depth_capped(5) stops at its own cap.
TEST(VariantTable, DepthStopsLookingPastTheLimit) {
  Variant v;
  for (int i = 0; i < 3000; ++i) {
    Table t;
    t.assign(0, std::move(v));
    v = Variant::table(std::move(t));
  }
  EXPECT_EQ(v.depth(), kMaxTableDepth + 1);
  EXPECT_EQ(v.depth_capped(5), 5);
  Table shallow;
  shallow.assign(1, I(1));
  EXPECT_EQ(Variant::table(shallow).depth(), 1);
}

// t[0] = t in a loop would nest without bound; the interpreter refuses the
// assignment that goes past the limit instead of overflowing the native stack.
TEST(VariantTable, SelfNestingLoopStopsAtTheDepthLimit) {
  // Each turn stores local 0's table inside itself, so nesting grows by one level per pass through
  // the loop.
  test::ScriptVm vm(R"(
main:
  init_stack 0 1
loop:
  push_i8 0
  push_stack 0
  pop_local_table 0
  jmp loop
)");
  // A single tick runs the loop until the assignment that would pass the limit is refused with an
  // error. The stored table is left exactly at kMaxTableDepth.
  auto r = vm.tick();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "table nesting too deep");
  EXPECT_EQ(vm.thread(0).stack[1].depth(), kMaxTableDepth);
  // Copying and formatting the deepest table stay bounded.
  Variant copy = vm.thread(0).stack[1];
  EXPECT_FALSE(copy.debug().empty());
}

}  // namespace
}  // namespace zantho
