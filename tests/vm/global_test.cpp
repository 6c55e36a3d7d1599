// Script globals: the two areas, their snapshots, and start-up for a new game.
#include <gtest/gtest.h>

#include "vm/global.hpp"
#include "support/script_fixture.hpp"

namespace zantho {
namespace {

// Each pass runs until the next Halt, so the first pass leaves Float 2.0 in global 15 and the
// second replaces it with Int 7; get_int_var(5) reports that key here.
TEST(Globals, IntVarReadsFromTheVolatileArea) {
  test::ScriptVm vm("main:\n push_f32 2.0\n pop_global 15\n syscall Halt\n push_i8 7\n pop_global 15\n syscall Halt\n");
  // Before any pass global 15 holds nothing, which reads as 0.
  EXPECT_EQ(get_int_var(5), 0);  // absent
  vm.pass();
  EXPECT_EQ(get_int_var(5), 0);  // a Float is not an Int
  vm.pass();
  EXPECT_EQ(get_int_var(5), 7);
}

TEST(Globals, InitClearsThePreviousGame) {
  {
    // This lock is dropped at the end of the block, before the next lock_globals call takes it
    // again.
    auto g = lock_globals();
    g->init(4, 2);
    g->set(1, Variant::integer(5));
    g->set(60000, Variant::integer(6));  // outside both areas
  }
  auto g = lock_globals();
  g->init(2, 1);
  // init drops every key, including 60000, which lies outside both areas.
  EXPECT_TRUE(g->map.empty());
  EXPECT_EQ(g->value(60000).debug(), "Nil");
  EXPECT_EQ(g->non_volatile_count, 2);
  EXPECT_EQ(g->volatile_count, 1);
}

TEST(Globals, SnapshotsAndRestores) {
  auto g = lock_globals();
  // Keys 0 to 4 form the non-volatile area and keys 5 to 7 the volatile one.
  g->init(5, 3);
  for (uint16_t k = 0; k < 8; ++k) g->set(k, Variant::integer(k));
  auto nv = g->snapshot_non_volatile();
  ASSERT_EQ(nv.size(), 5u);
  EXPECT_EQ(nv[4].debug(), "Int(4)");
  auto vol = g->snapshot_volatile_globals();
  ASSERT_EQ(vol.size(), 3u);
  // The volatile snapshot starts at key 5, the first key after the 5 non-volatile ones.
  EXPECT_EQ(vol[0].debug(), "Int(5)");

  g->restore_non_volatile({Variant::integer(10), Variant::integer(11), Variant::integer(12)});
  EXPECT_EQ(g->value(2).debug(), "Int(12)");
  EXPECT_EQ(g->value(3).debug(), "Int(3)");  // beyond the given values: kept

  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  // The saved counts 5 and 2 differ from the current 5 and 3, so one warning is logged. The values
  // are still written from key 5 on: 20, 21 and 22 go to keys 5, 6 and 7, and 23 is dropped.
  g->restore_volatile_globals(5, 2, {Variant::integer(20), Variant::integer(21), Variant::integer(22),
                                     Variant::integer(23)});
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "GlobalSaveData: global counts mismatch: saved non_volatile=5 volatile=2 but current non_volatile=5 "
            "volatile=3");
  EXPECT_EQ(g->value(5).debug(), "Int(20)");
  EXPECT_EQ(g->value(7).debug(), "Int(22)");
  EXPECT_EQ(g->value(8).debug(), "Nil");  // only V values are restored
}

TEST(Globals, VolatileKeysCapAt65535) {
  auto g = lock_globals();
  // The volatile keys would be 65534, 65535 and 65536; the last does not fit in 16 bits, so slots
  // 1 and 2 both read key 65535.
  g->init(65534, 3);
  g->set(65535, Variant::integer(9));
  auto vol = g->snapshot_volatile_globals();
  EXPECT_EQ(vol[0].debug(), "Nil");
  EXPECT_EQ(vol[1].debug(), "Int(9)");
  EXPECT_EQ(vol[2].debug(), "Int(9)");
}

}  // namespace
}  // namespace zantho
