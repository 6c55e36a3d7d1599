/*
 * Tests four containers that change PrimManager primitives as time passes: alpha fades, camera
 * motion, sprite animation and lip sync. Each test starts motions, advances them with an elapsed
 * time in milliseconds, where a negative time is a skip, and reads the primitive fields they
 * write.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "visual/motions/alpha.hpp"
#include "visual/motions/anim.hpp"
#include "visual/motions/lip.hpp"
#include "visual/motions/v3d.hpp"

namespace zantho {
namespace {

TEST(AlphaMotion, LinearAndImmediateFades) {
  PrimManager prims;
  AlphaMotionContainer alpha;
  ASSERT_TRUE(alpha.push_motion(1, 255, 0, 1000, 0, false).ok());
  // Primitive 2 uses type 1, which holds its start value for the whole 500 ms and then jumps to
  // its destination.
  ASSERT_TRUE(alpha.push_motion(2, 0, 255, 500, 1, false).ok());
  alpha.exec_alpha_motion(prims, false, 100);
  EXPECT_EQ(prims.get_prim_immutable(1).alpha, 230);  // 255 - 25.5 truncated toward zero
  EXPECT_EQ(prims.get_prim_immutable(2).alpha, 0);    // held
  // By 400 ms primitive 2 still holds 0. At 500 ms it jumps to 255 and its motion ends, while
  // primitive 1, halfway through 1000 ms, still runs and is the only fade listed.
  for (int i = 0; i < 3; ++i) alpha.exec_alpha_motion(prims, false, 100);
  EXPECT_EQ(prims.get_prim_immutable(2).alpha, 0);
  alpha.exec_alpha_motion(prims, false, 100);  // 500 ms
  EXPECT_EQ(prims.get_prim_immutable(2).alpha, 255);
  EXPECT_FALSE(alpha.test(2));
  EXPECT_TRUE(alpha.test(1));
  EXPECT_EQ(alpha.running_fadeout_prims(), (std::vector<int16_t>{1}));
}

TEST(AlphaMotion, SkipEndsFadesExceptReverse) {
  PrimManager prims;
  AlphaMotionContainer alpha;
  ASSERT_TRUE(alpha.push_motion(1, 0, 200, 1000, 0, false).ok());
  ASSERT_TRUE(alpha.push_motion(2, 0, 200, 1000, 0, true).ok());
  // The skip ends primitive 1 at its destination 200. Primitive 2, flagged reverse, instead
  // advances by 100 ms to 200 * 100 / 1000 = 20 and keeps running.
  alpha.exec_alpha_motion(prims, false, -100);
  EXPECT_EQ(prims.get_prim_immutable(1).alpha, 200);
  EXPECT_FALSE(alpha.test(1));
  EXPECT_EQ(prims.get_prim_immutable(2).alpha, 20);
  EXPECT_TRUE(alpha.test(2));
}

TEST(AlphaMotion, SlotsAreReusedAndAFullContainerRefuses) {
  PrimManager prims;
  AlphaMotionContainer alpha;
  // The 256 pushes fill the slots in order, so id 7 sits in slot 6.
  for (uint32_t id = 1; id <= 256; ++id) ASSERT_TRUE(alpha.push_motion(id, 0, 255, 1000, 0, false).ok());
  ASSERT_TRUE(alpha.push_motion(7, 0, 10, 1000, 0, false).ok());  // same primitive: same slot
  EXPECT_EQ(alpha.motions[6].dst, 10);
  auto full = alpha.push_motion(300, 0, 255, 1000, 0, false);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message(), "Failed to allocate new motion");
  alpha.exec_alpha_motion(prims, false, 500);
  // Primitive 256 has reached 255 * 500 / 1000 = 127.5, kept as 127.
  EXPECT_EQ(prims.get_prim_immutable(256).alpha, 127);  // the running fades go on
  alpha.stop(9);
  // Stopping id 9 frees slot 8, which the refused id 300 now takes.
  ASSERT_TRUE(alpha.push_motion(300, 0, 255, 1000, 0, false).ok());
  EXPECT_EQ(alpha.motions[8].prim_id, 300u);  // the released id is taken next
}

TEST(CameraMotion, EasesAllAxesPausesAndRestartsFromTheOldDestination) {
  PrimManager prims;
  prims.prim(5).attr = prim_attr::k3d;
  V3dMotionContainer cam;
  // The camera runs from 0,0,0 toward 100,200,-300 over 100 ms. While paused, an update still
  // returns true but neither moves the camera nor marks 3D primitives changed.
  cam.start(100, 200, -300, 100, 1, false);
  cam.paused = true;
  EXPECT_TRUE(cam.exec_v3d_update(prims, false, 50));
  EXPECT_EQ(cam.x, 0);
  EXPECT_EQ(prims.get_prim_immutable(5).attr, prim_attr::k3d);  // not marked while paused
  cam.paused = false;
  EXPECT_TRUE(cam.exec_v3d_update(prims, false, 50));
  // At 50 of 100 ms each axis is halfway: 50, 100, -150.
  EXPECT_EQ(cam.x, 50);
  EXPECT_EQ(cam.y, 100);
  EXPECT_EQ(cam.z, -150);
  EXPECT_TRUE(prims.get_prim_immutable(5).attr & prim_attr::kChanged);
  EXPECT_TRUE(cam.exec_v3d_update(prims, true, 50));  // custom-root mode stands still
  EXPECT_EQ(cam.x, 50);

  // A new motion while one runs: the old one lands on its destination first.
  cam.start(cam.x, cam.y, 500, 1000, 1, false);
  // The running motion lands on 100,200,-300, which becomes the new source. dst_x is 50 because
  // cam.x was read as an argument before start ran.
  EXPECT_EQ(cam.src_x, 100);
  EXPECT_EQ(cam.src_z, -300);
  EXPECT_EQ(cam.dst_x, 50);
  EXPECT_EQ(cam.dst_z, 500);
  EXPECT_FALSE(cam.exec_v3d_update(prims, false, -1));  // skip ends it
  EXPECT_EQ(cam.z, 500);
  EXPECT_FALSE(cam.running());
}

TEST(SpriteAnim, LoopStepsAcrossFrames) {
  struct Case {
    std::vector<int32_t> frames;
    int16_t sprt;
    uint64_t cursor;
    uint32_t time_left;
  };
  // Primitive 5 loops sprite 10 for 100 ms, then sprite 11 for 50 ms, a 150 ms cycle. In the last
  // case 1500000001 mod 150 = 1, so it ends 1 ms into sprite 10 with 99 ms left.
  const Case cases[] = {
      {{130}, 11, 1, 20},           // A (100) then 30 ms into B
      {{300}, 10, 0, 100},          // A, B, A, B: back at the start of A
      {{100}, 11, 1, 50},           // exactly at the step boundary
      {{-130}, 11, 1, 20},          // skipping advances by |delta|
      {{40, 40, 40, 40}, 10, 0, 90}, // 160 ms: A, B and 10 ms into A
      {{1500000001}, 10, 0, 99},    // whole cycles are skipped at once
  };
  for (const Case& c : cases) {
    PrimManager prims;
    SpriteAnimContainer anims;
    ASSERT_TRUE(anims.set_motion(5, 10, 100, 1).ok());
    ASSERT_TRUE(anims.append_motion(5, 11, 50).ok());
    for (int32_t f : c.frames) anims.update(prims, f);
    ASSERT_EQ(anims.anims.size(), 1u);
    EXPECT_EQ(prims.get_prim_immutable(5).sprt, c.sprt) << c.frames[0];
    EXPECT_EQ(anims.anims[0].cursor, c.cursor) << c.frames[0];
    EXPECT_EQ(anims.anims[0].time_left, c.time_left) << c.frames[0];
  }
}

TEST(SpriteAnim, OnceEndsAndIsRemovedAndBadStepsAreRefused) {
  PrimManager prims;
  SpriteAnimContainer anims;
  // Mode 2 plays once: at 100 ms the last sprite 12 stays on show and the animation is removed.
  ASSERT_TRUE(anims.set_motion(5, 12, 100, 2).ok());
  anims.update(prims, 99);
  EXPECT_TRUE(anims.test(5));
  anims.update(prims, 1);
  EXPECT_EQ(prims.get_prim_immutable(5).sprt, 12);
  EXPECT_FALSE(anims.test(5));
  EXPECT_TRUE(anims.anims.empty());

  EXPECT_TRUE(anims.set_motion(0xFFFFFFFF, 1, 1, 1).ok());  // script -1: nothing
  EXPECT_EQ(anims.set_motion(4096, 1, 1, 1).error().message(), "MotionAnim: invalid prim_id 4096");
  EXPECT_EQ(anims.set_motion(5, 0, 1, 1).error().message(), "MotionAnim: invalid sprt prim id 0");
  EXPECT_EQ(anims.set_motion(5, 9, 0, 1).error().message(), "MotionAnim: invalid time 0");
  // None of the refused calls adds an animation.
  EXPECT_FALSE(anims.append_motion(0xFFFFFFFF, 1, 1).ok());
  EXPECT_TRUE(anims.anims.empty());

  // A paused primitive holds its animation.
  ASSERT_TRUE(anims.set_motion(5, 10, 100, 1).ok());
  prims.prim(5).is_paused = true;
  anims.update(prims, 50);
  EXPECT_EQ(anims.anims[0].time_left, 100u);
}

TEST(LipMotion, CyclesWhileTheChannelPlaysAndRewindsWhenItStops) {
  PrimManager prims;
  LipMotionContainer lips;
  // Steps alternate picture and milliseconds. Slot state 2 is what makes a tick advance the slot,
  // and channel 0 is the first playing flag.
  lips.set_motion(10, 0, 20, 100, 21, 100, 0, 100);
  ASSERT_EQ(lips.slots[0].steps[3].picture, 20);  // picture 2 of 0 means picture 0
  std::array<bool, 4> playing{true, false, false, false};
  lips.tick(prims, playing, 50, false);
  EXPECT_EQ(prims.get_prim_immutable(10).texture_id, 0);  // registered but stopped
  lips.slots[0].state = 2;
  lips.tick(prims, playing, 50, false);
  EXPECT_EQ(prims.get_prim_immutable(10).texture_id, 20);
  // 50 + 60 = 110 ms: the first 100 ms step is done and 10 ms go into step 1, which shows picture
  // 21.
  lips.tick(prims, playing, 60, false);  // 110 ms: step 1
  EXPECT_EQ(prims.get_prim_immutable(10).texture_id, 21);
  EXPECT_EQ(lips.slots[0].elapsed, 10u);
  lips.tick(prims, playing, 50, true);  // paused: nothing
  EXPECT_EQ(lips.slots[0].elapsed, 10u);

  playing[0] = false;
  // When the channel stops, the first picture 20 is put back once. Later ticks leave the texture
  // alone, so the 99 written by hand stays.
  lips.tick(prims, playing, 16, false);
  EXPECT_EQ(prims.get_prim_immutable(10).texture_id, 20);
  prims.prim(10).texture_id = 99;
  lips.tick(prims, playing, 16, false);  // only once
  EXPECT_EQ(prims.get_prim_immutable(10).texture_id, 99);
}

TEST(LipMotion, AtMostEightStepsAFrameAndSkipRewinds) {
  PrimManager prims;
  LipMotionContainer lips;
  lips.set_motion(10, 3, 20, 1, 21, 1, 22, 1);
  lips.slots[0].state = 2;
  const std::array<bool, 4> playing{false, false, false, true};
  // 30 ms of 1 ms steps would be 30 steps, but a tick takes at most 8. That leaves 30 - 8 = 22 ms
  // carried.
  lips.tick(prims, playing, 30, false);
  EXPECT_EQ(lips.slots[0].elapsed, 22u);
  EXPECT_EQ(lips.slots[0].step, 0);  // 8 steps: twice round
  // A tick with kLipResetDelta zeroes the elapsed time and stops the slot.
  lips.tick(prims, playing, kLipResetDelta, false);
  EXPECT_EQ(lips.slots[0].elapsed, 0u);
  EXPECT_FALSE(lips.slots[0].playing);
  // A channel outside the flags never plays; a fifth primitive finds no slot.
  for (int16_t id = 11; id <= 14; ++id) lips.set_motion(id, 9, 1, 1, 1, 1, 1, 1);
  // Primitives 10 to 13 fill the four slots, so 14 gets none. clear frees the slot of 11.
  EXPECT_EQ(lips.find(14), nullptr);
  lips.clear(11);
  EXPECT_EQ(lips.find(11), nullptr);
}

}  // namespace
}  // namespace zantho
