/*
 * Checks the motion script functions (move, scale, rotation, depth, alpha, pause, sprite
 * animation, camera, snow, dissolve and lip animation) by calling them on a MotionWorld and
 * reading the motion manager's containers. Each test builds its own world and drives syscalls with
 * ok, which yields the call's value. take_logs collects and clears the logged messages, so each
 * block compares only its own. Refused arguments return Nil and log or stay silent, and running
 * counts or serial numbers show that nothing else changed. A full container and a missing file
 * instead come back as failed results through call.
 */
#include <gtest/gtest.h>

#include "support/world_fixture.hpp"

namespace zantho {
namespace {

using namespace test;
using Logs = std::vector<std::string>;

TEST(MotionSyscalls, MoveArgumentsAndDefaults) {
  MotionWorld w;
  w.prim(1).x = 10;
  w.prim(1).y = 20;
  // 65537 keeps only its low 16 bits, giving prim 1. The Nil source coordinates take the
  // primitive's current 10 and 20, and a Nil reverse means false.
  w.ok("MotionMove", {I(65537), N(), N(), I(100), I(100), I(500), I(1), N()});
  const MoveMotion& m = w.mm().move_motions.motions[0];
  EXPECT_EQ(m.prim_id, 1u);
  EXPECT_EQ(m.src_x, 10);
  EXPECT_EQ(m.src_y, 20);
  EXPECT_EQ(m.dst_x, 100);
  EXPECT_FALSE(m.reverse);
  EXPECT_EQ(w.ok("MotionMoveTest", {I(1)}).kind(), VariantKind::True);
  EXPECT_TRUE(w.take_logs().empty());

  // src_x also keeps its low 16 bits: 70000 minus 65536 is 4464. True as the last argument sets
  // reverse.
  w.ok("MotionMove", {I(2), I(70000), N(), I(0), I(0), I(500), I(1), T()});
  EXPECT_EQ(w.mm().move_motions.motions[1].src_x, 4464);
  EXPECT_TRUE(w.mm().move_motions.motions[1].reverse);

  struct Refused {
    std::vector<Variant> args;
    Logs logs;
  };
  // Each refused start returns Nil and logs exactly the listed messages. The list is empty for
  // motion type 6 and for a Nil type. The two running moves stay untouched.
  Refused refused[] = {
      {{I(4096), N(), N(), I(1), I(1), I(500), I(1)}, {"prim_id must be between 1 and 4096"}},
      {{Variant::real(3), N(), N(), I(1), I(1), I(500), I(1)}, {"Invalid id"}},
      {{I(3), N(), N(), I(1), I(1), I(0), I(1)}, {"Duration must be between 1 and 300000"}},
      {{I(3), N(), N(), I(1), I(1), N(), I(1)}, {"Invalid duration"}},
      {{I(3), N(), N(), I(1), I(1), I(300001), I(1)}, {"Duration must be between 1 and 300000"}},
      {{I(3), N(), N(), I(1), I(1), I(500), I(6)}, {}},
      {{I(3), N(), N(), I(1), I(1), I(500), N()}, {}},
  };
  for (auto& r : refused) {
    EXPECT_TRUE(w.ok("MotionMove", r.args).is_nil());
    EXPECT_EQ(w.take_logs(), r.logs);
    EXPECT_EQ(w.mm().move_motions.running_count(), 2u);
  }
}

TEST(MotionSyscalls, ScaleRotationDepthStopAndTest) {
  MotionWorld w;
  w.prim(5).factor_y = 700;
  // The Nil y source takes the current factor_y of 700.
  w.ok("MotionMoveS2", {I(5), I(500), I(2000), N(), I(50), I(100), I(1), N()});
  const ScaleMotion& s = w.mm().scale_motions.motions[0];
  EXPECT_EQ(s.src_x, 500);
  EXPECT_EQ(s.dst_x, 2000);
  EXPECT_EQ(s.src_y, 700);
  EXPECT_EQ(s.dst_y, 700);  // 50 is out of range: the current factor, silently
  EXPECT_TRUE(w.take_logs().empty());

  w.prim(5).rotation = 30;
  // A Nil source is the current rotation, 30. The destination -900 is stored unwrapped, unlike the
  // angle PrimSetRS stores.
  w.ok("MotionMoveR", {I(5), N(), I(-900), I(100), I(3), N()});
  EXPECT_EQ(w.mm().rotation_motions.motions[0].src, 30);
  EXPECT_EQ(w.mm().rotation_motions.motions[0].dst, -900);
  w.ok("MotionMoveZ", {I(5), I(1), I(2), I(100), I(5), N()});
  EXPECT_EQ(w.mm().z_motions.motions[0].motion_type, 5);

  struct Kind {
    const char* start_test;
    const char* stop;
  };
  // For each kind, Test finds prim 5 through the low 16 bits of 65541, and Stop ends that motion
  // so Test turns Nil. Stop on 0 is refused with the range message.
  for (const Kind k : {Kind{"MotionMoveS2Test", "MotionMoveS2Stop"}, Kind{"MotionMoveRTest", "MotionMoveRStop"},
                       Kind{"MotionMoveZTest", "MotionMoveZStop"}}) {
    EXPECT_EQ(w.ok(k.start_test, {I(65536 + 5)}).kind(), VariantKind::True) << k.stop;
    w.ok(k.stop, {I(5)});
    EXPECT_TRUE(w.ok(k.start_test, {I(5)}).is_nil()) << k.stop;
    w.ok(k.stop, {I(0)});
    EXPECT_EQ(w.take_logs(), (Logs{"prim_id must be between 1 and 4096"}));
  }
}

TEST(MotionSyscalls, AlphaChecksAndFullContainer) {
  MotionWorld w;
  // Alpha motions take prim ids 1..4095, so 0, 65541 and a string are each refused with a log.
  w.ok("MotionAlpha", {I(0), I(0), I(0), I(100), I(0)});
  EXPECT_EQ(w.take_logs(), (Logs{"prim_id must be between 1 and 4095"}));
  w.ok("MotionAlpha", {I(65541), I(0), I(0), I(100), I(0)});  // full range: no low-16 wrap
  EXPECT_EQ(w.take_logs(), (Logs{"prim_id must be between 1 and 4095"}));
  w.ok("MotionAlpha", {S("x"), I(0), I(0), I(100), I(0)});
  EXPECT_EQ(w.take_logs(), (Logs{"Invalid alpha motion id"}));

  w.prim(5).alpha = 77;
  // 300 is out of range for the source alpha, so the current 77 is used; type 1 is Immediate.
  w.ok("MotionAlpha", {I(5), I(300), I(0), I(100), I(1), N()});
  const AlphaMotion& a = w.mm().alpha_motions.motions[0];
  EXPECT_EQ(a.src, 77);
  EXPECT_EQ(a.motion_type, AlphaMotionType::Immediate);
  EXPECT_EQ(w.ok("MotionAlphaTest", {I(5)}).kind(), VariantKind::True);
  w.ok("MotionAlphaStop", {I(5)});
  EXPECT_TRUE(w.ok("MotionAlphaTest", {I(5)}).is_nil());

  // The loop starts alpha motions on 256 distinct primitives. The start for 300 after them fails
  // the call itself with an error rather than a log.
  for (int id = 1; id <= 256; ++id) w.ok("MotionAlpha", {I(id), I(0), I(255), I(1000), I(0)});
  auto full = w.call("MotionAlpha", {I(300), I(0), I(255), I(1000), I(0)});
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().message(), "Failed to allocate new motion");
}

TEST(MotionSyscalls, PauseAnimationsAndCamera) {
  MotionWorld w;
  // A Nil pause value reads back the current state, 0 here. A value of 2 does not pause and logs
  // nothing.
  EXPECT_EQ(w.ok("MotionPause", {I(7), N()}).as_int(), 0);
  w.ok("MotionPause", {I(7), I(2)});
  EXPECT_FALSE(w.prim(7).is_paused);
  w.ok("MotionPause", {I(0), I(1)});  // the root may be paused
  EXPECT_EQ(w.ok("MotionPause", {I(0), N()}).as_int(), 1);
  // A Float pause value and id 4096 are each logged; the root, 0, lies within 0..4095.
  w.ok("MotionPause", {I(7), Variant::real(1)});
  w.ok("MotionPause", {I(4096), I(1)});
  EXPECT_EQ(w.take_logs(), (Logs{"Invalid pause value", "prim_id must be between 0 and 4095"}));

  // A zero duration adds no animation and logs nothing.
  w.ok("MotionAnim", {I(5), I(9), I(0), I(1)});
  EXPECT_TRUE(w.mm().sprite_anims.anims.empty());
  EXPECT_TRUE(w.take_logs().empty());
  // This call and the next both target primitive 5 and build one animation with two steps.
  w.ok("MotionAnim", {I(5), I(9), I(100), I(2)});
  w.ok("MotionAnim", {I(5), I(10), I(100), N()});  // appends
  ASSERT_EQ(w.mm().sprite_anims.anims.size(), 1u);
  EXPECT_EQ(w.mm().sprite_anims.anims[0].mode, SpriteAnimMode::Once);
  EXPECT_EQ(w.mm().sprite_anims.anims[0].steps.size(), 2u);
  EXPECT_EQ(w.ok("MotionAnimTest", {I(5)}).kind(), VariantKind::True);
  w.ok("MotionAnimStop", {I(5)});
  EXPECT_TRUE(w.ok("MotionAnimTest", {I(5)}).is_nil());

  w.ok("V3DMotion", {I(100), I(200), I(300), I(1000), I(1), N()});
  (void)w.mm().v3d_motion.exec_v3d_update(w.mm().prim_manager, false, 500);
  w.ok("V3DMotion", {N(), N(), I(500), I(1000), I(1), N()});
  const V3dMotionContainer& cam = w.mm().v3d_motion;
  EXPECT_EQ(cam.dst_x, 50);   // the camera's current x mid-motion
  EXPECT_EQ(cam.src_x, 100);  // from the old motion's destination
  EXPECT_EQ(cam.dst_z, 500);
  EXPECT_EQ(w.ok("V3DMotionTest", {}).kind(), VariantKind::True);
  // A string dest_x and a zero duration are each refused with a log.
  w.ok("V3DMotion", {S("a"), N(), N(), I(1000), I(1)});
  w.ok("V3DMotion", {N(), N(), N(), I(0), I(1)});
  EXPECT_EQ(w.take_logs(), (Logs{"Invalid dest_x", "Duration must be between 1 and 300000"}));
  // V3DMotionPause with Nil reads back the pause state that the 1 set.
  w.ok("V3DMotionPause", {I(1)});
  EXPECT_EQ(w.ok("V3DMotionPause", {N()}).as_int(), 1);
  // V3DSet sets x to -7 and keeps y at 200 for the Nil.
  w.ok("V3DSet", {I(-7), N(), Variant::real(2)});
  EXPECT_EQ(cam.x, -7);
  EXPECT_EQ(cam.y, 200);
  // After the stop nothing is running, and z reads 500, the second motion's destination.
  w.ok("V3DMotionStop", {});
  EXPECT_FALSE(cam.running());
  EXPECT_EQ(cam.z, 500);
}

TEST(OtherAnmSyscalls, SnowArguments) {
  MotionWorld w;
  // Builds the 18 default Snow arguments, then applies over as index and value pairs, so {I(11),
  // I(4097)} replaces argument 11.
  auto snow_args = [](std::vector<Variant> over) {
    std::vector<Variant> a = {I(0),   I(0),   I(0),  I(100), I(8), I(8),   I(4),  I(500), I(1500),
                              I(200), I(60),  I(0),  I(0),   I(0), I(255), I(64), I(1000), I(160)};
    for (size_t i = 0; i < over.size(); i += 2) a[static_cast<size_t>(over[i].as_int())] = over[i + 1];
    return a;
  };
  // Id 2 is refused at Warn level, not Error.
  w.ok("Snow", snow_args({I(0), I(2)}));
  EXPECT_EQ(w.logs.at(0).level, logger::Level::Warn);
  EXPECT_EQ(w.take_logs(), (Logs{"snow: id should be in range 0..1"}));
  // Each bad argument is logged with its own index. None of these calls fills slot 0, whose
  // flake_count stays 0.
  w.ok("Snow", snow_args({I(5), S("x")}));
  w.ok("Snow", snow_args({I(11), I(4097)}));
  w.ok("Snow", snow_args({I(9), I(1025)}));
  EXPECT_EQ(w.take_logs(), (Logs{"snow: invalid speed type", "snow: arg11 should be in range -4096..4096",
                                 "snow: arg9 should be in range 1..1024"}));
  EXPECT_EQ(w.mm().snow_motions.slots[0].flake_count, 0);

  // -4096 is the low end for argument 11 and is accepted. The slot then holds the defaults: 200
  // flakes from argument 9, and period 1000 and colour 160 from arguments 16 and 17. It stays
  // disabled until SnowStart.
  w.ok("Snow", snow_args({I(11), I(-4096)}));
  EXPECT_TRUE(w.take_logs().empty());
  const SnowMotion& s = w.mm().snow_motions.slots[0];
  EXPECT_EQ(s.flake_count, 200);
  EXPECT_EQ(s.speed_x, -4096);
  EXPECT_EQ(s.period_mid, 1000);
  EXPECT_EQ(s.color_mid, 160);
  EXPECT_FALSE(s.enabled);
  w.ok("SnowStart", {I(0)});
  EXPECT_TRUE(s.enabled);
  // SnowStop accepts id 1 silently, while SnowStart 2 and a Nil id are each logged.
  w.ok("SnowStop", {I(1)});
  w.ok("SnowStart", {I(2)});
  w.ok("SnowStop", {N()});
  EXPECT_EQ(w.take_logs(), (Logs{"snow_start: id should be in range 0..1", "snow_stop: invalid id type"}));
}

TEST(OtherAnmSyscalls, DissolveKinds) {
  MotionWorld w;
  MainDissolve& d = w.mm().dissolve;
  // Colour 3 gives a coloured fade-out over a 640 by 480 primitive, and each started dissolve
  // increments serial.
  w.ok("Dissolve", {I(1000), I(3)});
  EXPECT_EQ(d.dissolve_type, DissolveType::ColoredFadeOut);
  EXPECT_EQ(d.color_id, 3u);
  EXPECT_EQ(d.prim.w, 640);
  EXPECT_EQ(d.prim.h, 480);
  EXPECT_EQ(d.serial, 1u);
  // 70 ticks of 16 ms make 1120 ms, longer than the 1000 ms duration, so the dissolve ends Static.
  for (int i = 0; i < 70; ++i) d.tick(16);
  EXPECT_EQ(d.dissolve_type, DissolveType::Static);

  // The fourth and fifth arguments place the dissolve primitive; 65536 + 20 keeps its low 16 bits,
  // 20.
  w.ok("Dissolve", {I(1000), I(4), N(), I(10), I(65536 + 20)});
  EXPECT_EQ(d.prim.x, 10);
  EXPECT_EQ(d.prim.y, 20);
  w.ok("Dissolve", {I(1000), I(256)});
  EXPECT_EQ(d.serial, 2u);  // nothing happened
  // A Nil colour fades in with the last colour used.
  w.ok("Dissolve", {I(1000), N()});
  EXPECT_EQ(d.dissolve_type, DissolveType::ColoredFadeIn);
  EXPECT_EQ(d.color_id, 4u);  // the last colour
  w.ok("Dissolve", {I(0), N()});
  w.ok("Dissolve", {N(), N()});
  EXPECT_EQ(w.take_logs(),
            (Logs{"dissolve: duration should be in range 1..300000", "dissolve: invalid duration type"}));

  // A missing mask fails the call with an error naming the file, and serial does not increase.
  auto missing = w.call("Dissolve", {I(500), S("mask.hzc"), T()});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().to_string().find("mask.hzc"), std::string::npos);
  EXPECT_EQ(d.dissolve_type, DissolveType::ColoredFadeIn);  // the running dissolve stays

  // Once the picture exists, a True third argument gives a mask in-out dissolve and reloads the
  // mask as a Mask buffer, raising its generation by one.
  w.files->files["mask.hzc"] = test::rgba_picture(2, 2, std::vector<uint8_t>(16, 128), 0, 0, 3);
  const uint64_t gen = d.mask.generation;
  w.ok("Dissolve", {I(500), S("mask.hzc"), T()});
  EXPECT_EQ(d.dissolve_type, DissolveType::MaskFadeInOut);
  EXPECT_EQ(d.alpha, 1.0f);
  EXPECT_EQ(d.mask.generation, gen + 1);
  EXPECT_EQ(d.mask.load_kind, GraphBuffLoadKind::Mask);
  w.ok("Dissolve", {I(500), S("mask.hzc"), I(1)});
  EXPECT_EQ(d.dissolve_type, DissolveType::MaskFadeIn);  // only True means in-out
  // serial is 5: three coloured starts and two mask starts, with no increase for the refused or
  // failed calls.
  EXPECT_EQ(w.mm().dissolve.serial, 5u);
}

TEST(OtherAnmSyscalls, LipAnimAndSync) {
  MotionWorld w;
  // Type 0 with three texture and duration pairs starts the lip motion for prim 10 in state 1.
  w.ok("LipAnim", {I(10), I(0), I(20), I(100), I(21), I(100), N(), I(100)});
  LipMotion* m = w.mm().lip_motions.find(10);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->state, 1);
  EXPECT_EQ(m->steps[1], (LipStep{21, 100}));
  EXPECT_EQ(m->steps[3], (LipStep{20, 100}));
  // True sync puts it in state 2. With music channel 0 marked playing, a 150 ms tick passes the
  // first 100 ms frame and shows texture 21.
  w.ok("LipSync", {I(10), T()});
  EXPECT_EQ(m->state, 2);
  w.world->music_playing = {true, false, false, false};
  w.mm().lip_motions.tick(w.mm().prim_manager, w.world->music_playing_slots(), 150, false);
  EXPECT_EQ(w.prim(10).texture_id, 21);

  w.ok("LipSync", {I(11), N()});  // no slot for 11: every lip primitive is still rewound
  EXPECT_EQ(w.prim(10).texture_id, 20);
  EXPECT_EQ(m->state, 2);
  // Sync 0 returns the motion to state 1.
  w.ok("LipSync", {I(10), I(0)});
  EXPECT_EQ(m->state, 1);

  // Each of these is refused and logged: type 4, id 5000, a zero second duration, a negative
  // fourth texture and a string sync flag.
  w.ok("LipAnim", {I(10), I(4), I(20), I(100), I(21), I(100), N(), I(100)});
  w.ok("LipAnim", {I(5000), I(0)});
  w.ok("LipAnim", {I(10), I(0), I(20), I(100), I(21), I(0)});
  w.ok("LipAnim", {I(10), I(0), I(20), I(100), I(21), I(100), I(-1), I(100)});
  w.ok("LipSync", {I(10), S("on")});
  EXPECT_EQ(w.take_logs(), (Logs{"lip_anim: invalid typ: Int(4)", "lip_anim: invalid id: 5000",
                                 "lip_anim: invalid duration2: 0", "lip_anim: invalid id4: -1",
                                 "lip_sync: invalid sync flag: String(\"on\")"}));
  // A Nil type removes the lip motion for 10.
  w.ok("LipAnim", {I(10), N()});
  EXPECT_EQ(w.mm().lip_motions.find(10), nullptr);
}

}  // namespace
}  // namespace zantho
