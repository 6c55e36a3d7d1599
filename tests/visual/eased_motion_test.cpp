/*
 * Exercises the eased motion layer. ease_value maps a curve type, source, destination, elapsed
 * time and duration to a value, and MotionSelector decides which primitive ids a tick may advance,
 * checked against a plain parent walk. The move, rotation, scale and Z containers keep motions in
 * fixed slots with a free-id stack and a high_water count, and write each frame's value into the
 * PrimManager tree.
 */
#include <gtest/gtest.h>

#include <vector>

#include "visual/motions/easing.hpp"
#include "visual/motions/normal_move.hpp"
#include "visual/motions/rotation_move.hpp"
#include "visual/motions/s2_move.hpp"
#include "visual/motions/z_move.hpp"

namespace zantho {
namespace {

TEST(Easing, CurveValues) {
  struct Case {
    uint8_t type;
    int64_t src, dst;
    int32_t t, dur;
    int64_t want;
  };
  // Linear drops the fraction: 16/300 of 100 is 5.33, read as 5. Type 2 gives a quarter at the
  // midpoint and type 3 gives three quarters, while types 4 and 5 land on half the span at dur/2.
  // A t of 0 returns src, and a t at or past dur returns dst.
  const Case cases[] = {
      {1, 0, 100, 16, 300, 5},      {1, 0, 100, 32, 300, 10},    {1, 0, 100, 48, 300, 16},
      {1, 0, 100, 64, 300, 21},     {2, 0, 100, 50, 100, 25},    {2, 0, -100, 50, 100, -25},
      {3, 0, -100, 50, 100, -75},   {3, 0, 100, 90, 100, 99},    {4, 0, 101, 5, 10, 50},
      {4, 0, 101, 6, 10, 69},       {4, 0, 101, 2, 10, 8},       {5, 0, 100, 5, 10, 50},
      {5, 0, 100, 2, 10, 32},       {5, 0, 100, 8, 10, 68},      {6, 0, 100, 2, 10, 32},  // above 5 eases as Bounce
      {1, -50, 50, 0, 7, -50},      {1, 0, 100, 300, 300, 100},  {1, 0, 100, 400, 300, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ease_value(c.type, c.src, c.dst, c.t, c.dur), c.want)
        << "type " << int(c.type) << " t " << c.t << "/" << c.dur;
  }
}

TEST(Easing, OneMillisecondReboundAndBounceStartAtTheSource) {
  // Half of a 1 ms duration is 0: the first half's divisor would be zero.
  for (uint8_t type : {4, 5}) {
    EXPECT_EQ(ease_value(type, 10, 90, 0, 1), 10) << int(type);
    EXPECT_EQ(ease_value(type, 10, 90, 1, 1), 90) << int(type);
  }
  // Camera values use the whole 32-bit range without overflowing.
  EXPECT_EQ(ease_value(2, -2147483647, 2147483647, 150000, 300000), -2147483647 + 4294967294LL / 4);
}

// Builds the chain 0 → 1 → 2 → 3, with 1 and 2 as groups and 3 as a sprite, so that pausing 1 or 2
// can stop motions on 3.
struct Tree {
  PrimManager prims;
  Tree() {
    for (int16_t id : {1, 2}) prims.prim_init_with_type(id, PrimType::PrimTypeGroup);
    prims.prim_init_with_type(3, PrimType::PrimTypeSprt);
    EXPECT_TRUE(prims.set_prim_group_in(0, 1).ok());
    EXPECT_TRUE(prims.set_prim_group_in(1, 2).ok());
    EXPECT_TRUE(prims.set_prim_group_in(2, 3).ok());
  }
};

// The rule straight from the tree, one walk per motion.
bool selected_by_walk(const PrimManager& prims, uint32_t prim_id, bool custom_root_mode) {
  int16_t id;
  // An id that motion_prim_id rejects is never selected, in either mode.
  if (!motion_prim_id(prim_id, id)) return false;
  if (!custom_root_mode) {
    int16_t cur = id;
    // Normal mode climbs from the primitive itself through its parents. Any paused node on the way
    // refuses it, and the cap of kPrimCount steps bounds a parent loop, after which the walk
    // selects it.
    for (int steps = 0; steps < kPrimCount && prim_id_valid(cur); ++steps) {
      if (prims.get_prim_immutable(cur).is_paused) return false;
      cur = prims.get_prim_immutable(cur).parent;
    }
    return true;
  }
  // Custom root mode ignores pauses. A custom_root of 0 selects nothing, and the climb starts at
  // the parent, so the root itself is never selected.
  if (prims.custom_root == 0) return false;
  int16_t cur = prims.get_prim_immutable(id).parent;
  for (int steps = 0; steps < kPrimCount && prim_id_valid(cur); ++steps) {
    if (cur == static_cast<int16_t>(prims.custom_root)) return true;
    cur = prims.get_prim_immutable(cur).parent;
  }
  return false;
}

// One selector answers a whole tick's motions, keeping the answer for the last
// parent: siblings where one is paused itself, parents taking turns, a paused
// group, top-level primitives, ids naming nothing and a parent loop must each
// get what a walk of their own gives.
TEST(MotionSelector, AgreesWithAWalkPerMotion) {
  PrimManager prims;
  for (int16_t id : {1, 2, 3}) prims.prim_init_with_type(id, PrimType::PrimTypeGroup);
  EXPECT_TRUE(prims.set_prim_group_in(0, 1).ok());
  EXPECT_TRUE(prims.set_prim_group_in(1, 2).ok());
  EXPECT_TRUE(prims.set_prim_group_in(0, 3).ok());
  for (int16_t id = 10; id < 16; ++id) {
    prims.prim_init_with_type(id, PrimType::PrimTypeSprt);
    EXPECT_TRUE(prims.set_prim_group_in(id < 12 ? 1 : id < 14 ? 2 : 3, id).ok());
  }
  prims.prim(12).is_paused = true;  // a paused leaf beside an unpaused sibling
  prims.prim(3).is_paused = true;   // a paused group
  prims.prim(20).parent = 21;       // a loop no walk leaves
  prims.prim(21).parent = 20;
  // Ids 12 and 13 come back after other parents were asked, 0xFFFF and 4096 name no primitive, and
  // 20 and 21 form the parent loop.
  const std::vector<uint32_t> order = {10, 11, 12, 13, 12, 14, 10, 15, 2, 1, 3, 0, 13, 0xFFFF, 4096, 20, 21, 20, 11};
  for (const bool custom : {false, true}) {
    for (const uint16_t root : {0, 1, 2, 3, 20}) {
      prims.custom_root = root;
      MotionSelector selected(prims, custom);
      for (uint32_t id : order) {
        EXPECT_EQ(selected(id), selected_by_walk(prims, id, custom))
            << "custom " << custom << " root " << root << " prim " << id;
      }
    }
  }
}

TEST(MoveMotion, LinearFramesEndExactlyAndFreeTheSlot) {
  Tree t;
  MoveMotionContainer moves;
  // The arguments are primitive id, source x and y, destination x and y, duration in ms, curve
  // type and reverse flag. Each 16 ms frame adds 16/300 of the 100 span.
  moves.push_motion(3, 0, 0, 100, -100, 300, 1, false);
  std::vector<int> xs, ys;
  for (int i = 0; i < 19; ++i) {
    moves.exec_move_motion(t.prims, false, 16);
    xs.push_back(t.prims.get_prim_immutable(3).x);
    ys.push_back(t.prims.get_prim_immutable(3).y);
  }
  EXPECT_EQ(std::vector<int>(xs.begin(), xs.begin() + 4), (std::vector<int>{5, 10, 16, 21}));
  EXPECT_EQ(ys[0], -5);
  EXPECT_EQ(xs[17], 96);  // t = 288
  EXPECT_EQ(xs[18], 100);  // t = 304: on the destination
  EXPECT_EQ(ys[18], -100);
  EXPECT_FALSE(moves.test(3));
  // The finished motion returns its id to the free stack, while high_water still records the one
  // slot ever used.
  EXPECT_EQ(moves.free_ids.size(), kEasedMotionSlots);
  EXPECT_EQ(moves.high_water, 1u);
  EXPECT_TRUE(t.prims.get_prim_immutable(3).attr & prim_attr::kChanged);
}

TEST(MoveMotion, RestartReusesTheSlotWithoutJumping) {
  Tree t;
  MoveMotionContainer moves;
  moves.push_motion(3, 0, 0, 100, 0, 100, 1, false);
  moves.push_motion(2, 0, 0, 50, 0, 100, 1, false);
  moves.push_motion(3, 10, 0, 20, 0, 100, 1, false);
  // Pushing for a primitive that is already moving overwrites its slot, so prim 2 took slot 1 and
  // high_water is 2.
  EXPECT_EQ(moves.motions[0].prim_id, 3u);  // same slot
  EXPECT_EQ(moves.motions[0].dst_x, 20);
  EXPECT_EQ(moves.high_water, 2u);
  // Elapsed restarted at the second push: 50 of 100 ms between 10 and 20 gives 15.
  moves.exec_move_motion(t.prims, false, 50);
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 15);
}

TEST(MoveMotion, PausedAncestorFreezesAndResumes) {
  Tree t;
  MoveMotionContainer moves;
  moves.push_motion(3, 0, 0, 100, 0, 100, 1, false);
  moves.exec_move_motion(t.prims, false, 10);
  t.prims.prim(1).is_paused = true;  // grandparent
  // Pausing grandparent 1 stops elapsed at 10 ms, so 250 ms of frames leave x at 10; after
  // resuming, 10 more ms give 20.
  for (int i = 0; i < 5; ++i) moves.exec_move_motion(t.prims, false, 50);
  EXPECT_EQ(moves.motions[0].elapsed, 10);
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 10);
  t.prims.prim(1).is_paused = false;
  moves.exec_move_motion(t.prims, false, 10);
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 20);
}

TEST(MoveMotion, SkippingEndsUnlessReverse) {
  Tree t;
  MoveMotionContainer moves;
  moves.push_motion(3, 0, 0, 100, 0, 100, 1, false);
  moves.push_motion(2, 0, 0, 100, 0, 100, 1, true);
  // A negative delta means skip, so the non-reverse motion on 3 lands on its destination and ends.
  moves.exec_move_motion(t.prims, false, -16);
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 100);
  EXPECT_FALSE(moves.test(3));
  EXPECT_EQ(t.prims.get_prim_immutable(2).x, 16);  // reverse: advanced by |delta|
  EXPECT_TRUE(moves.test(2));
}

TEST(MoveMotion, CustomRootModeMovesOnlyBelowTheCustomRoot) {
  Tree t;
  MoveMotionContainer moves;
  moves.push_motion(3, 0, 0, 100, 0, 100, 1, false);
  moves.push_motion(1, 0, 0, 100, 0, 100, 1, false);
  t.prims.prim(3).is_paused = true;  // ignored in this mode
  moves.exec_move_motion(t.prims, true, 10);  // no custom root yet
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 0);
  t.prims.custom_root = 1;
  // With custom root 1, prim 3 two levels below advances 10 of 100 ms even though it is paused.
  moves.exec_move_motion(t.prims, true, 10);
  EXPECT_EQ(t.prims.get_prim_immutable(3).x, 10);
  EXPECT_EQ(t.prims.get_prim_immutable(1).x, 0);  // the custom root itself does not move
}

TEST(MoveMotion, FullContainerStartsNothingAndHighWaterStays) {
  PrimManager prims;
  MoveMotionContainer moves;
  // 512 pushes fill every slot, so the push for 600 finds no free id and starts nothing.
  for (uint32_t id = 1; id <= 512; ++id) moves.push_motion(id, 0, 0, 1, 1, 10, 1, false);
  moves.push_motion(600, 0, 0, 1, 1, 10, 1, false);
  EXPECT_FALSE(moves.test(600));
  EXPECT_EQ(moves.running_count(), 512u);
  moves.exec_move_motion(prims, false, 10);
  EXPECT_EQ(moves.running_count(), 0u);
  EXPECT_EQ(moves.high_water, 512u);
  moves.push_motion(600, 0, 0, 1, 1, 10, 1, false);
  EXPECT_EQ(moves.motions[511].prim_id, 600u);  // the last freed id is on top
}

TEST(EasedMotion, StopLeavesTheValueAndOtherKindsWriteTheirFields) {
  Tree t;
  RotationMotionContainer rot;
  ScaleMotionContainer scale;
  ZMotionContainer z;
  rot.push_motion(3, 0, 3600, 100, 1, false);
  scale.push_motion(3, 1000, 1000, 2000, 500, 100, 1, false);
  z.push_motion(3, -10, 10, 100, 1, false);
  // 25 of 100 ms is a quarter: rotation 0→3600 gives 900, scale x 1000→2000 gives 1250, scale y
  // 1000→500 gives 875, and z -10→10 gives -5.
  rot.exec_rotation_motion(t.prims, false, 25);
  scale.exec_scale_motion(t.prims, false, 25);
  z.exec_z_motion(t.prims, false, 25);
  const Prim& p = t.prims.get_prim_immutable(3);
  EXPECT_EQ(p.rotation, 900);
  EXPECT_EQ(p.factor_x, 1250);
  EXPECT_EQ(p.factor_y, 875);
  EXPECT_EQ(p.z, -5);
  // stop frees the slot without resetting the field, so the next tick leaves rotation at 900.
  rot.stop(3);
  EXPECT_FALSE(rot.test(3));
  rot.exec_rotation_motion(t.prims, false, 25);
  EXPECT_EQ(p.rotation, 900);
  // An id whose low 16 bits are 0xFFFF is never advanced, nor indexes the tree.
  z.push_motion(0xFFFFFFFF, 0, 5, 10, 1, false);
  z.exec_z_motion(t.prims, false, 5);
  EXPECT_TRUE(z.test(0xFFFFFFFF));
}

}  // namespace
}  // namespace zantho
