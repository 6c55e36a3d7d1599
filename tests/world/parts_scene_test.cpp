/*
 * Runs the Parts syscalls and the per-frame scene update against a MotionWorld fixture. PartsWorld
 * puts a two-entry parts file in the file table, creates an all-zero 4x4 texture in graph slot 30
 * and binds parts item 5 to it. Selecting an entry then draws into that slot, and pixel0 shows
 * which entry was drawn. The SceneUpdate tests drive TesskaScene::on_update with a chosen frame
 * duration. They check how several kinds of motion and the dissolves advance, and how a control
 * pulse completes them.
 */
#include <gtest/gtest.h>

#include "world/scene_update.hpp"
#include "support/world_fixture.hpp"

namespace zantho {
namespace {

using namespace test;

// Builds an encoded texture file with two 2x2 entries. Every byte of entry 0 is 100 and every byte
// of entry 1 is 101, so one drawn sample tells which entry was selected.
std::vector<uint8_t> two_entry_parts() {
  std::vector<uint8_t> raw;
  for (uint8_t e = 0; e < 2; ++e) {
    std::vector<uint8_t> rgba(2 * 2 * 4, static_cast<uint8_t>(100 + e));
    auto stored = picture::stored_from_rgba(2, rgba);
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = o.height = 2;
  o.entry_count = 2;
  return picture::encode(o, raw);
}

struct PartsWorld : MotionWorld {
  PartsWorld() {
    files->files["p.hzc"] = two_entry_parts();
    // The target texture starts all zero, so a first sample of 0 means no entry has been drawn
    // into it yet.
    EXPECT_TRUE(mm().load_texture_from_buff(30, std::vector<uint8_t>(4 * 4 * 4, 0), 4, 4).ok());
    ok("PartsLoad", {I(5), S("p.hzc")});
    ok("PartsAssign", {I(5), I(30)});
  }
  uint8_t pixel0() { return mm().graphs[30].image->pixels[0]; }
  void frames(int n, int ms) {
    // Each call advances the world once by ms. For example, 60 frames of 17 ms make 1020 ms, well
    // past the 100 ms motion used below.
    for (int i = 0; i < n; ++i) TesskaScene::advance_world(*world, static_cast<uint64_t>(ms), false);
  }
};

TEST(PartsSyscalls, LoadAssignSelectAndClear) {
  PartsWorld w;
  EXPECT_TRUE(w.mm().parts_manager.items[5].loaded);
  w.ok("PartsSelect", {I(5), I(1)});
  EXPECT_EQ(w.pixel0(), 101);
  w.ok("PartsSelect", {I(5)});  // one argument: nothing
  w.ok("PartsMotion", {I(5), I(0), I(1000)});
  w.ok("PartsAssign", {I(5), I(5000)});  // keeps the slot, cancels the motion
  EXPECT_EQ(w.mm().parts_manager.items[5].prim_id, 30);
  EXPECT_TRUE(w.ok("PartsMotionTest", {I(5)}).is_nil());
  w.ok("PartsLoad", {I(5), S("missing.hzc")});  // dropped: the item stays
  EXPECT_TRUE(w.mm().parts_manager.items[5].loaded);
  w.ok("PartsLoad", {I(5), N()});
  EXPECT_FALSE(w.mm().parts_manager.items[5].loaded);
  // Loading nil unloads the item but keeps the name of the texture it had.
  EXPECT_EQ(w.mm().parts_manager.items[5].texture_name, "p.hzc");
  w.ok("PartsSelect", {I(5), I(0)});
  EXPECT_EQ(w.pixel0(), 101);  // nothing drawn
  // No call in this test may log anything, including this load into item 64.
  w.ok("PartsLoad", {I(64), S("p.hzc")});
  EXPECT_TRUE(w.logs.empty());
}

TEST(PartsSyscalls, MotionsPauseStopAndTest) {
  PartsWorld w;
  // A duration of 0, a duration of 300001 and entry 256 each start nothing, so the test afterwards
  // still reports no motion. The next call, with 300000, is accepted.
  w.ok("PartsMotion", {I(5), I(2), I(0)});
  w.ok("PartsMotion", {I(5), I(2), I(300001)});
  w.ok("PartsMotion", {I(5), I(256), I(10)});
  EXPECT_TRUE(w.ok("PartsMotionTest", {I(5)}).is_nil());
  w.ok("PartsMotion", {I(5), I(1), I(300000)});
  EXPECT_EQ(w.ok("PartsMotionTest", {I(5)}).kind(), VariantKind::True);
  w.ok("PartsMotion", {I(5), I(1), I(100)});
  // While paused through 1020 ms the motion keeps running and nothing is drawn, so the sample
  // stays 0. Once unpaused, 102 ms more end the 100 ms motion on entry 1, whose bytes are 101.
  w.ok("PartsMotionPause", {I(5), I(1)});
  w.frames(60, 17);
  EXPECT_EQ(w.ok("PartsMotionTest", {I(5)}).kind(), VariantKind::True);
  EXPECT_EQ(w.pixel0(), 0);
  w.ok("PartsMotionPause", {I(5), I(0)});
  w.frames(6, 17);
  EXPECT_TRUE(w.ok("PartsMotionTest", {I(5)}).is_nil());
  EXPECT_EQ(w.pixel0(), 101);

  // Parts 0 exists for loading and motions, but stop and test ignore it.
  ASSERT_TRUE(w.mm().parts_manager.items[0].load_texture("p.hzc", w.files->files["p.hzc"]).ok());
  w.ok("PartsMotion", {I(0), I(0), I(1000)});
  EXPECT_TRUE(w.ok("PartsMotionTest", {I(0)}).is_nil());
  w.ok("PartsMotionStop", {I(0)});
  // The stop on parts 0 is ignored, so its motion still runs.
  EXPECT_TRUE(w.mm().parts_manager.motion_running(0));
}

TEST(PartsSyscalls, ToneValuesAndCompounding) {
  PartsWorld w;
  w.ok("PartsRGB", {I(5), I(300), I(100), I(100)});  // 300 counts as 100: no change
  w.ok("PartsSelect", {I(5), I(0)});
  EXPECT_EQ(w.pixel0(), 100);
  // Two calls with 50 leave r_value at 50, yet the next draw shows red at 25, a quarter of 100.
  // Green stays at 100.
  w.ok("PartsRGB", {I(5), I(50), N(), N()});
  w.ok("PartsRGB", {I(5), I(50), N(), N()});
  EXPECT_EQ(w.mm().parts_manager.items[5].r_value, 50);
  w.ok("PartsSelect", {I(5), I(0)});
  EXPECT_EQ(w.mm().graphs[30].image->pixels[0], 25);  // red: a quarter
  EXPECT_EQ(w.mm().graphs[30].image->pixels[1], 100);
}

// A frame of 16200 microseconds counts as 17 ms. The expected values match 17/1000 of each 1000 ms
// change: x 17, rotation 17, dissolve elapsed 17, and alpha 3, which is 17/1000 of 200 (3.4)
// rounded down.
TEST(SceneUpdate, FrameTimeRoundsUpAndEveryKindAdvances) {
  MotionWorld w;
  w.mm().move_motions.push_motion(1, 0, 0, 1000, 0, 1000, 1, false);
  ASSERT_TRUE(w.mm().alpha_motions.push_motion(2, 0, 200, 1000, 0, false).ok());
  w.mm().rotation_motions.push_motion(3, 0, 1000, 1000, 1, false);
  w.mm().dissolve.dissolve_type = DissolveType::ColoredFadeOut;
  w.mm().dissolve.dur_ms = 1000;
  w.world->last_frame_duration = std::chrono::microseconds(16200);
  TesskaScene scene;
  scene.on_update(*w.world);
  EXPECT_EQ(w.prim(1).x, 17);
  EXPECT_EQ(w.prim(2).alpha, 3);
  EXPECT_EQ(w.prim(3).rotation, 17);
  EXPECT_EQ(w.mm().dissolve.elapsed_ms, 17u);

  // A frame of 0 ms moves nothing and leaves the dissolves alone.
  w.world->last_frame_duration = {};
  w.mm().dissolve2.alpha = 0.5f;  // mode 0 would reset it
  scene.on_update(*w.world);
  EXPECT_EQ(w.prim(1).x, 17);
  EXPECT_EQ(w.mm().dissolve.elapsed_ms, 17u);
  EXPECT_EQ(w.mm().dissolve2.alpha, 0.5f);
}

TEST(SceneUpdate, ControlPulseEndsMotionsAndDissolves) {
  MotionWorld w;
  w.mm().move_motions.push_motion(1, 0, 0, 1000, 0, 1000, 1, false);
  ASSERT_TRUE(w.mm().alpha_motions.push_motion(2, 0, 200, 1000, 0, false).ok());
  w.mm().v3d_motion.start(5, 6, 7, 1000, 2, false);
  w.mm().dissolve.dissolve_type = DissolveType::ColoredFadeIn;
  w.mm().dissolve.dur_ms = 1000;
  w.mm().dissolve2.start_load_fade();
  w.mm().lip_motions.set_motion(4, 0, 20, 10, 21, 10, 22, 10);
  w.mm().lip_motions.slots[0].state = 2;
  w.world->music_playing[0] = true;
  // A 15 ms step puts prim 1 at x 15 and moves the lip motion of prim 4 onto texture 21.
  TesskaScene::advance_world(*w.world, 15, false);
  EXPECT_EQ(w.prim(4).texture_id, 21);
  w.mm().parts_manager.set_motion(5, 0, 100000);

  // A zero frame with the pulse completes the dissolves only: motions advance by 0.
  w.world->input.control_pulse = true;
  w.world->last_frame_duration = {};
  TesskaScene().on_update(*w.world);
  EXPECT_FALSE(w.world->input.control_pulse);
  EXPECT_EQ(w.mm().dissolve.dissolve_type, DissolveType::None);
  EXPECT_EQ(w.mm().dissolve2.mode, 2);
  EXPECT_EQ(w.mm().dissolve2.alpha, 1.0f);
  // The zero-length frame leaves the move at 15, and the parts motion started with 100000 is still
  // running.
  EXPECT_EQ(w.prim(1).x, 15);
  EXPECT_TRUE(w.mm().parts_manager.motion_running(5));

  w.world->input.control_pulse = true;
  w.world->last_frame_duration = std::chrono::milliseconds(16);
  // With the pulse and a 16 ms frame every kind jumps to its end: x 1000, alpha 200, z 7,
  // dissolve2 mode 0, and the parts motion stopped.
  TesskaScene().on_update(*w.world);
  EXPECT_EQ(w.prim(1).x, 1000);
  EXPECT_EQ(w.prim(2).alpha, 200);
  EXPECT_EQ(w.mm().v3d_motion.z, 7);
  EXPECT_EQ(w.mm().dissolve2.mode, 0);
  EXPECT_FALSE(w.mm().parts_manager.motion_running(5));
  EXPECT_EQ(w.prim(4).texture_id, 20);  // lip back on its first picture
}

}  // namespace
}  // namespace zantho
