/*
 * Checks that every walk over the primitive tree ends when parent or sprite-animation links form a
 * loop, and that the motion dump text keeps its layout. Each test builds one MotionManager, sets
 * primitives and links on its prim_manager and pushes motions onto its motion lists. It then runs
 * one walk after another on that shared state, so each later step sees what the earlier ones left
 * behind.
 */
#include <gtest/gtest.h>

#include <memory>

#include "visual/visual_state.hpp"

namespace zantho {
namespace {

// Links written directly (as a damaged tree could hold them) that loop.
std::unique_ptr<MotionManager> looping_tree() {
  auto mm = std::make_unique<MotionManager>();
  PrimManager& p = mm->prim_manager;
  p.prim_init_with_type(3, PrimType::PrimTypeSprt);
  p.prim_init_with_type(4, PrimType::PrimTypeGroup);
  // Prims 3 and 4 name each other as parent, so a walk upward from either one never reaches root 0
  // or any custom root.
  p.prim(3).parent = 4;
  p.prim(4).parent = 3;
  p.prim(3).sprt = 3;  // a sprite naming itself
  return mm;
}

TEST(TreeWalks, LoopingChainsEndInEveryWalk) {
  auto mm = looping_tree();
  PrimManager& p = mm->prim_manager;
  mm->move_motions.push_motion(3, 0, 0, 10, 10, 100, 1, false);
  ASSERT_TRUE(mm->alpha_motions.push_motion(3, 255, 0, 100, 0, false).ok());
  ASSERT_TRUE(mm->sprite_anims.set_motion(3, 5, 10, 1).ok());
  // Normal mode: no pause anywhere on the loop, so the motions run.
  mm->move_motions.exec_move_motion(p, false, 50);
  // The move runs x from 0 to 10 over 100, so after 50 of it x stands halfway, at 5.
  EXPECT_EQ(p.get_prim_immutable(3).x, 5);
  mm->alpha_motions.exec_alpha_motion(p, false, 50);
  mm->sprite_anims.update(p, 5);
  // The animation's first frame, 5, has replaced the self-link, so the update did run on a prim
  // inside the loop.
  EXPECT_EQ(p.get_prim_immutable(3).sprt, 5);
  // Custom-root mode: the custom root is never met, so nothing runs.
  p.custom_root = 9;
  // Root 9 is not on the loop, so the motion is held and x stays at 5 after another 10.
  mm->move_motions.exec_move_motion(p, true, 10);
  EXPECT_EQ(p.get_prim_immutable(3).x, 5);

  // Puts the self-link back, so the hit test meets a looping sprite link as well as looping
  // parents.
  p.prim(3).sprt = 3;
  EXPECT_FALSE(mm->prim_hit(3, true, true, 0, 0));

  p.prim(3).typ = PrimType::PrimTypeText;
  p.prim(3).text_index = 2;
  // The alpha motion on prim 3 goes from 255 to 0, which counts as fading out; its text slot 2
  // gives the mask 1 << 2 = 4, and the upward walk from it still ends.
  EXPECT_EQ(mm->text_slots_with_active_fadeout(), 1u << 2);
}

TEST(TextFadeout, OnlySlotsUnderAFadingOutPrimitive) {
  auto mm = std::make_unique<MotionManager>();
  PrimManager& p = mm->prim_manager;
  p.prim_init_with_type(10, PrimType::PrimTypeGroup);
  ASSERT_TRUE(p.set_prim_group_in(0, 10).ok());
  for (int16_t id : {11, 12}) {
    p.prim_init_with_type(id, PrimType::PrimTypeText);
    ASSERT_TRUE(p.set_prim_group_in(id == 11 ? 10 : 0, id).ok());
  }
  p.prim(11).text_index = 3;
  p.prim(12).text_index = 5;
  // With no alpha motions no slot is reported, even though both texts hold slots.
  EXPECT_EQ(mm->text_slots_with_active_fadeout(), 0u);
  ASSERT_TRUE(mm->alpha_motions.push_motion(12, 0, 255, 100, 0, false).ok());  // fading in
  // A fade from 0 to 255 is a fade-in and does not count.
  EXPECT_EQ(mm->text_slots_with_active_fadeout(), 0u);
  ASSERT_TRUE(mm->alpha_motions.push_motion(10, 255, 0, 100, 0, false).ok());
  // The fade-out on group 10 covers text 11 below it, slot 3, mask 8; text 12 sits under the root
  // outside 10, so its slot 5 stays out.
  EXPECT_EQ(mm->text_slots_with_active_fadeout(), 1u << 3);
}

TEST(MotionDump, ListsRunningMotionsUpToTheLimit) {
  auto mm = std::make_unique<MotionManager>();
  for (uint32_t id = 1; id <= 3; ++id) mm->move_motions.push_motion(id, 0, 0, 5, 5, 100, 1, false);
  ASSERT_TRUE(mm->alpha_motions.push_motion(2, 1, 2, 100, 1, true).ok());
  mm->v3d_motion.start(1, 2, 3, 100, 4, false);
  const std::string dump = mm->debug_dump_motion_state(2);
  // The counts include all three moves even though the listing below stops at 2.
  EXPECT_NE(dump.find("Running counts: alpha=1 move=3 rot=0 scale=0 z=0 anim=0 snow=0\n"), std::string::npos);
  EXPECT_NE(dump.find("  [alpha] prim=2 src=1 dst=2 elapsed=0 dur=100 type=Immediate rev=true\n"), std::string::npos);
  // The second pushed move, on prim 2, carries Motion ID 1.
  EXPECT_NE(dump.find("Motion ID: 1, Prim ID: 2, Src: (0, 0), Dst: (5, 5), Elapsed: 0, Duration: 100, Type: Linear, "
                      "Reverse: false\n"),
            std::string::npos);
  EXPECT_EQ(dump.find("Prim ID: 3"), std::string::npos);  // beyond the limit of 2
  EXPECT_NE(dump.find("type=Rebound"), std::string::npos);
  // rfind from position 0 can only match at the start, so this checks that the dump opens with the
  // dissolve line.
  EXPECT_EQ(dump.rfind("Dissolve: type=None elapsed_ms=0 dur_ms=0 alpha=0.000 color_id=0\n", 0), 0u);
}

}  // namespace
}  // namespace zantho
