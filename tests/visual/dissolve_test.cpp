/*
 * Drives the two screen dissolve state machines by hand with fixed millisecond deltas, checking
 * alpha, the state each kind settles into, the skip delta and snapshot clamping. MainDissolve
 * fades alpha over dur_ms, while SecondDissolve fades a load cover out and, with fade_back set,
 * back in.
 */
#include <gtest/gtest.h>

#include "visual/dissolve_state.hpp"

namespace zantho {
namespace {

TEST(MainDissolve, ColouredFadeInFallsAndEndsAsNone) {
  MainDissolve d;
  d.dissolve_type = DissolveType::ColoredFadeIn;
  d.dur_ms = 1000;
  d.tick(16);
  // Alpha falls as 1 - elapsed/dur, so 16 of 1000 ms leaves 0.984.
  EXPECT_FLOAT_EQ(d.alpha, 0.984f);
  d.tick(16);
  EXPECT_FLOAT_EQ(d.alpha, 0.968f);
  for (int i = 0; i < 60; ++i) d.tick(16);  // 992 ms
  EXPECT_EQ(d.dissolve_type, DissolveType::ColoredFadeIn);
  // After 62 ticks the elapsed 992 ms is still short of dur_ms; this 63rd tick reaches 1008, so
  // the fade ends.
  d.tick(16);
  EXPECT_EQ(d.dissolve_type, DissolveType::None);
  EXPECT_EQ(d.alpha, 0.0f);
}

TEST(MainDissolve, EndStatesSkipAndZeroDuration) {
  struct Case {
    DissolveType type;
    uint32_t dur;
    uint32_t delta;
    DissolveType end;
    float alpha;
  };
  // Fade-outs finish as Static with alpha 1, fade-ins and skipped mask fades finish as None with
  // alpha 0, and half-done fades take alpha from elapsed over dur. Static and None both overwrite
  // the preset 0.3.
  const Case cases[] = {
      {DissolveType::ColoredFadeOut, 500, 500, DissolveType::Static, 1},
      {DissolveType::ColoredFadeOut, 500, 250, DissolveType::ColoredFadeOut, 0.5f},
      {DissolveType::MaskFadeIn, 500, 250, DissolveType::MaskFadeIn, 0.5f},
      {DissolveType::MaskFadeInOut, 500, kDissolveSkipDelta, DissolveType::None, 0},
      {DissolveType::MaskFadeOut, 500, kDissolveSkipDelta, DissolveType::None, 0},
      {DissolveType::ColoredFadeIn, 0, 1, DissolveType::None, 0},  // 0 ms counts as 1
      {DissolveType::Static, 0, 16, DissolveType::Static, 1},
      {DissolveType::None, 0, 16, DissolveType::None, 0},
  };
  for (const Case& c : cases) {
    MainDissolve d;
    d.dissolve_type = c.type;
    d.dur_ms = c.dur;
    d.alpha = 0.3f;
    d.tick(c.delta);
    EXPECT_EQ(d.dissolve_type, c.end) << dissolve_type_name(c.type) << " " << c.delta;
    EXPECT_FLOAT_EQ(d.alpha, c.alpha)
        << dissolve_type_name(c.type) << " " << c.delta;
  }
  MainDissolve d;
  d.dissolve_type = DissolveType::ColoredFadeIn;
  d.elapsed_ms = 100;
  d.tick(kDissolveSkipDelta);
  EXPECT_EQ(d.elapsed_ms, kDissolveSkipDelta);  // saturates
}

TEST(SecondDissolve, LoadFadeOutThenBackIn) {
  SecondDissolve d;
  d.start_load_fade();
  d.tick(300);
  // 300 of the 600 ms fade-out gives alpha 0.5.
  EXPECT_FLOAT_EQ(d.alpha, 0.5f);
  EXPECT_TRUE(d.transitioning());
  d.tick(300);  // reaches 600: turns round at once
  EXPECT_EQ(d.mode, 2);
  EXPECT_FLOAT_EQ(d.alpha, 1);
  EXPECT_EQ(d.elapsed_ms, 0u);
  EXPECT_TRUE(d.transitioning());  // still running: no finished signal yet
  d.tick(150);
  EXPECT_FLOAT_EQ(d.alpha, 0.75f);
  // 150 + 450 completes the 600 ms fade-in, so mode returns to 0 with alpha 0.
  d.tick(450);
  EXPECT_EQ(d.mode, 0);
  EXPECT_EQ(d.alpha, 0);
  EXPECT_FALSE(d.transitioning());

  // Skipping: fade-out completes and turns, the fade-in completes in the next frame.
  d.start_load_fade();
  d.tick(kDissolveSkipDelta);
  EXPECT_EQ(d.mode, 2);
  d.tick(kDissolveSkipDelta);
  EXPECT_EQ(d.mode, 0);

  // Without fade-back the cover stays; an unknown mode resets.
  d.start_load_fade();
  // With fade_back cleared, mode 1 and alpha 1 stay after the fade-out completes, tick after tick.
  d.fade_back = false;
  d.tick(600);
  EXPECT_EQ(d.mode, 1);
  d.tick(16);
  EXPECT_EQ(d.alpha, 1);
  d.mode = 9;
  d.tick(16);
  EXPECT_EQ(d.mode, 0);
}

TEST(SecondDissolve, SnapshotKeepsAtLeastOneMillisecond) {
  SecondDissolve d;
  Dissolve2SnapshotV1 s{3, 1, 0, 20, 0.25f, true};
  // The stored zero duration is raised to 1 ms on apply, so a capture reports 1.
  d.apply_snapshot_v1(s);
  EXPECT_EQ(d.dur_ms, 1u);
  EXPECT_EQ(d.mode, 3);
  EXPECT_TRUE(d.fade_back);
  s.dur_ms = 1;
  EXPECT_EQ(d.capture_snapshot_v1().dur_ms, s.dur_ms);
}

}  // namespace
}  // namespace zantho
