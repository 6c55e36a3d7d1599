#include "visual/prim.hpp"

#include <gtest/gtest.h>

namespace zantho {
namespace {

std::vector<int16_t> children(const PrimManager& pm, int16_t g) {
  std::vector<int16_t> out;
  for (int16_t c = pm.get_prim_immutable(g).first_child; c != -1 && out.size() < 10;
       c = pm.get_prim_immutable(c).next_sibling) {
    out.push_back(c);
  }
  return out;
}

TEST(PrimTree, GroupingMovingAndRetyping) {
  PrimManager pm;
  EXPECT_EQ(pm.get_prim_immutable(0).typ, PrimType::PrimTypeGroup);
  EXPECT_EQ(pm.get_prim_immutable(0).alpha, 255);

  pm.prim_init_with_type(5, PrimType::PrimTypeTile);
  pm.prim(5).x = 30;
  pm.prim(5).y = 40;
  ASSERT_TRUE(pm.set_prim_group_in(5, 7).ok());
  EXPECT_EQ(pm.get_prim_immutable(5).typ, PrimType::PrimTypeGroup);
  EXPECT_EQ(pm.get_prim_immutable(5).x, 0);
  pm.prim(5).x = 12;
  ASSERT_TRUE(pm.set_prim_group_in(5, 8).ok());
  EXPECT_EQ(pm.get_prim_immutable(5).x, 12);  // an existing group keeps its position
  EXPECT_EQ(children(pm, 5), (std::vector<int16_t>{7, 8}));

  ASSERT_TRUE(pm.set_prim_group_in(0, 5).ok());
  ASSERT_TRUE(pm.set_prim_group_in(0, 9).ok());
  ASSERT_TRUE(pm.prim_move(7, 9).ok());  // 9 goes after 7 inside group 5
  EXPECT_EQ(children(pm, 5), (std::vector<int16_t>{7, 9, 8}));
  EXPECT_EQ(children(pm, 0), (std::vector<int16_t>{5}));
  ASSERT_TRUE(pm.prim_move(8, 9).ok());
  EXPECT_EQ(children(pm, 5), (std::vector<int16_t>{7, 8, 9}));
  EXPECT_EQ(pm.get_prim_immutable(5).last_child, 9);

  // After a detached node the moved node stays detached.
  ASSERT_TRUE(pm.prim_move(100, 8).ok());
  EXPECT_EQ(pm.get_prim_immutable(8).parent, -1);
  EXPECT_EQ(children(pm, 5), (std::vector<int16_t>{7, 9}));

  // Unlinking a node without a parent leaves its changed bit alone.
  pm.prim(200).attr = 0;
  pm.unlink_prim(200);
  EXPECT_EQ(pm.get_prim_immutable(200).attr, 0u);

  // Re-typing a group detaches its children.
  pm.prim_init_with_type(5, PrimType::PrimTypeTile);
  EXPECT_EQ(pm.get_prim_immutable(7).parent, -1);
  EXPECT_EQ(pm.get_prim_immutable(9).parent, -1);
  EXPECT_EQ(pm.get_prim_immutable(5).first_child, -1);
  EXPECT_EQ(pm.get_prim_immutable(5).sprt, -1);
}

TEST(PrimTree, LinksThatWouldLoopAreRefused) {
  PrimManager pm;
  ASSERT_TRUE(pm.set_prim_group_in(0, 1).ok());
  ASSERT_TRUE(pm.set_prim_group_in(1, 2).ok());
  ASSERT_TRUE(pm.set_prim_group_in(2, 3).ok());
  const auto before = pm.capture_snapshot_v1();
  EXPECT_FALSE(pm.set_prim_group_in(3, 1).ok());  // 1 is an ancestor of 3
  EXPECT_FALSE(pm.set_prim_group_in(4, 4).ok());
  EXPECT_FALSE(pm.prim_move(3, 1).ok());  // 1 would follow its own descendant
  EXPECT_FALSE(pm.prim_move(2, 2).ok());
  const auto after = pm.capture_snapshot_v1();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(after.prims[i].parent, before.prims[i].parent) << i;
    EXPECT_EQ(after.prims[i].first_child, before.prims[i].first_child) << i;
  }
  // Moving beside a sibling in another branch is fine.
  ASSERT_TRUE(pm.set_prim_group_in(0, 10).ok());
  EXPECT_TRUE(pm.prim_move(10, 3).ok());
  EXPECT_EQ(pm.get_prim_immutable(3).parent, 0);
}

TEST(PrimTree, SnapshotApplyMapsTypesAndRefusesDamage) {
  PrimManager pm;
  ASSERT_TRUE(pm.set_prim_group_in(0, 1).ok());
  auto snap = pm.capture_snapshot_v1();
  EXPECT_EQ(snap.prims.size(), 4096u);

  // Sparse: id 5000 is skipped, extra ids ignored; type bytes 3 and 6 read as none.
  PrimManagerSnapshotV1 sparse;
  PrimSnapshotV1 a;
  a.typ = 3;
  a.alpha = 9;
  PrimSnapshotV1 b;
  b.typ = 6;
  sparse.prims = {a, b, a};
  sparse.ids = {4, 5000, 6, 7, 8};
  ASSERT_TRUE(pm.apply_snapshot_v1(sparse).ok());
  EXPECT_EQ(pm.get_prim_immutable(4).typ, PrimType::PrimTypeNone);
  EXPECT_EQ(pm.get_prim_immutable(4).alpha, 9);
  EXPECT_EQ(pm.get_prim_immutable(6).alpha, 9);
  EXPECT_EQ(pm.get_prim_immutable(7).alpha, 0);
  EXPECT_EQ(pm.get_prim_immutable(0).typ, PrimType::PrimTypeNone);  // reset, not made a group again

  ASSERT_TRUE(pm.apply_snapshot_v1(snap).ok());
  EXPECT_EQ(pm.get_prim_immutable(1).parent, 0);

  struct Case {
    const char* name;
    void (*damage)(PrimManagerSnapshotV1&);
  };
  const Case cases[] = {
      {"link out of range", [](PrimManagerSnapshotV1& s) { s.prims[1].next_sibling = 5000; }},
      {"negative link", [](PrimManagerSnapshotV1& s) { s.prims[2].sprt = -7; }},
      {"parent loop",
       [](PrimManagerSnapshotV1& s) {
         s.prims[2].parent = 3;
         s.prims[3].parent = 2;
       }},
      {"sibling loop",
       [](PrimManagerSnapshotV1& s) {
         s.prims[1].next_sibling = 1;
       }},
      {"child of another parent", [](PrimManagerSnapshotV1& s) { s.prims[0].first_child = 2; }},
      {"custom root", [](PrimManagerSnapshotV1& s) { s.custom_root = 4096; }},
  };
  for (const auto& c : cases) {
    auto bad = snap;
    c.damage(bad);
    bad.prims[50].alpha = 77;  // must not be applied
    EXPECT_FALSE(pm.apply_snapshot_v1(bad).ok()) << c.name;
    EXPECT_EQ(pm.get_prim_immutable(50).alpha, 0) << c.name;
    EXPECT_EQ(pm.get_prim_immutable(1).parent, 0) << c.name;
  }
}

// Copies own their table: changing one leaves the other, and assigning into a
// manager whose table was moved away gives it a new one.
TEST(PrimTree, CopiesAreIndependent) {
  PrimManager a;
  a.prim_init_with_type(1, PrimType::PrimTypeGroup);
  ASSERT_TRUE(a.set_prim_group_in(0, 1).ok());
  a.custom_root = 1;
  PrimManager b = a;
  b.unlink_prim(1);
  b.prim(2).x = 7;
  EXPECT_EQ(children(a, 0), std::vector<int16_t>{1});
  EXPECT_TRUE(children(b, 0).empty());
  EXPECT_EQ(a.get_prim_immutable(2).x, 0);
  EXPECT_EQ(b.custom_root, 1);

  a = b;
  EXPECT_TRUE(children(a, 0).empty());
  EXPECT_EQ(a.get_prim_immutable(2).x, 7);
  PrimManager moved_to = std::move(b);
  b = a;  // b's table went to moved_to
  EXPECT_EQ(b.get_prim_immutable(2).x, 7);
  b.prim(2).x = 9;
  EXPECT_EQ(a.get_prim_immutable(2).x, 7);
  EXPECT_EQ(moved_to.get_prim_immutable(2).x, 7);
}

TEST(PrimTree, DebugDump) {
  PrimManager pm;
  EXPECT_EQ(pm.debug_dump_tree(-1, 10, 10), "PrimTree(root=-1, custom_root=0, max_nodes=10, max_depth=10)\n"
                                            "  <invalid root>\n");
  ASSERT_TRUE(pm.set_prim_group_in(0, 1).ok());
  ASSERT_TRUE(pm.set_prim_group_in(0, 2).ok());
  auto text = pm.debug_dump_tree(0, 2, 10);
  EXPECT_NE(text.find("#0 type=PrimTypeGroup draw=true alpha=255"), std::string::npos);
  EXPECT_NE(text.find("\n  #1 type=PrimTypeNone draw=false"), std::string::npos);
  EXPECT_NE(text.find("attr=0x00000040\n"), std::string::npos);
  EXPECT_NE(text.find("  <truncated children: max_nodes reached>\n"), std::string::npos);
  // A child list looping through a direct write ends with a cycle note.
  pm.prim(2).next_sibling = 1;
  auto looped = pm.debug_dump_tree(0, 100, 10);
  EXPECT_NE(looped.find("  <cycle detected at 1>"), std::string::npos);
}

}  // namespace
}  // namespace zantho
