#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/random.hpp"
#include "visual/snow.hpp"

namespace zantho {
namespace {

constexpr uint32_t kW = 640, kH = 480;

SnowConfig config(int32_t count, int32_t pmin, int32_t pmax) {
  SnowConfig c;
  c.flake_width = 8;
  c.flake_height = 20;
  c.variants = 4;
  c.period_min = pmin;
  c.period_max = pmax;
  c.period_mid = (pmin + pmax) / 2;
  c.flake_count = count;
  c.speed_y = 100;
  return c;
}

// Runs a seeded scene and returns its flakes.
std::vector<SnowFlake> run(uint64_t seed, const SnowConfig& c, int frames) {
  platform_random::ScopedTestSeed s(seed);
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(0, c, kW, kH);
  snow->slots[0].enabled = true;
  for (int i = 0; i < frames; ++i) snow->exec_snow_motion(i % 2 ? 16 : -17, kW, kH);
  return {snow->slots[0].flakes.begin(), snow->slots[0].flakes.begin() + c.flake_count};
}

TEST(Snow, SeededRunsRepeatAndOrderFollowsPeriod) {
  SnowConfig c = config(300, 500, 1500);
  c.speed_x = -30;
  c.speed_period = 200;
  c.jitter = 3;
  const auto a = run(42, c, 200);
  const auto b = run(42, c, 200);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].period, b[i].period);
    EXPECT_EQ(a[i].var, b[i].var);
    EXPECT_LT(a[i].var, 4u);
  }
  const auto other = run(43, c, 200);
  EXPECT_NE(a[0].x, other[0].x);

  platform_random::ScopedTestSeed s(1);
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(1, c, kW, kH);
  snow->slots[1].enabled = true;
  const SnowMotion& m = snow->slots[1];
  // Checked after the first frame (from index order) and after many, where
  // flakes leave and come back at random depths.
  for (int frame = 0; frame < 120; ++frame) {
    snow->exec_snow_motion(frame == 60 ? 3000 : 16, kW, kH);
    if (frame != 0 && frame != 61 && frame != 119) continue;
    for (int i = 1; i < 300; ++i) {
      const float p0 = m.flakes[m.order[i - 1]].period, p1 = m.flakes[m.order[i]].period;
      ASSERT_TRUE(p0 < p1 || (p0 == p1 && m.order[i - 1] < m.order[i])) << "frame " << frame << " at " << i;
    }
  }
}

TEST(Snow, FixedPeriodFlakesFallAtTheirSpeedAndReenterFromOutside) {
  platform_random::ScopedTestSeed seed(5);
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(0, config(2, 1000, 1000), kW, kH);
  SnowMotion& m = snow->slots[0];
  m.enabled = true;
  EXPECT_EQ(m.flakes[0].period, 1000.0f);
  m.flakes[0] = {0, 1000.0f, 100.0f, 200.0f};
  m.flakes[1] = {0, 1000.0f, 100.0f, kH + 9.0f};  // half a flake (10) below the bottom is still inside
  SnowMotion placed = m;  // what a re-placement of flake 1 draws next
  {
    platform_random::ScopedTestSeed again(77);
    placed.set_snow_flake(1, kW, kH);
  }
  platform_random::ScopedTestSeed again(77);
  snow->exec_snow_motion(20, kW, kH);
  EXPECT_FLOAT_EQ(m.flakes[0].y, 202.0f);
  EXPECT_FLOAT_EQ(m.flakes[0].x, 100.0f);
  // Flake 1 passed H + 10: placed anew, then moved back by 13 ms of its speed.
  EXPECT_FLOAT_EQ(m.flakes[1].x, placed.flakes[1].x);
  EXPECT_FLOAT_EQ(m.flakes[1].y, placed.flakes[1].y - 1.3f);
}

TEST(Snow, NoSidewaysSpeedNeverLeavesSideways) {
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(0, config(1, 1000, 1000), kW, kH);
  SnowMotion& m = snow->slots[0];
  m.enabled = true;
  m.flakes[0] = {0, 1000.0f, -500.0f, 100.0f};
  snow->exec_snow_motion(16, kW, kH);
  EXPECT_EQ(m.flakes[0].x, -500.0f);
  EXPECT_FLOAT_EQ(m.flakes[0].y, 101.6f);
}

TEST(Snow, JitterDrawsTwoNumbersPerFlakeAndNoneWithout) {
  for (int32_t jitter : {0, 5}) {
    auto snow = std::make_unique<SnowMotionContainer>();
    SnowConfig c = config(10, 1000, 1000);
    c.jitter = jitter;
    snow->push_motion(0, c, kW, kH);
    snow->slots[0].enabled = true;
    for (auto& f : snow->slots[0].flakes) f.y = 100;  // nobody leaves
    uint32_t after_step;
    {
      platform_random::ScopedTestSeed s(9);
      snow->exec_snow_motion(16, kW, kH);
      after_step = platform_random::next_u32();
    }
    platform_random::ScopedTestSeed s(9);
    const int draws = jitter ? 20 : 0;
    for (int i = 0; i < draws; ++i) (void)platform_random::next_u32();
    EXPECT_EQ(after_step, platform_random::next_u32()) << jitter;
  }
}

TEST(Snow, DepthChangeMovesTowardsTheCentre) {
  auto snow = std::make_unique<SnowMotionContainer>();
  SnowConfig c = config(1, 1000, 1000);
  c.speed_period = 500;
  c.speed_y = 1;
  snow->push_motion(0, c, kW, kH);
  SnowMotion& m = snow->slots[0];
  m.enabled = true;
  m.flakes[0] = {0, 1000.0f, 20.0f, 240.0f};
  snow->exec_snow_motion(20, kW, kH);
  EXPECT_FLOAT_EQ(m.flakes[0].period, 1010.0f);
  const float ratio = 1000.0f / 1010.0f;
  EXPECT_FLOAT_EQ(m.flakes[0].x, 320.0f + (20.0f - 320.0f) * ratio);
}

TEST(Snow, PeriodDrivenToZeroOrBelowStaysFinite) {
  platform_random::ScopedTestSeed s(3);
  auto snow = std::make_unique<SnowMotionContainer>();
  SnowConfig c = config(64, 10, 12);
  c.speed_period = -4096;
  snow->push_motion(0, c, kW, kH);
  snow->slots[0].enabled = true;
  for (int frame = 0; frame < 30; ++frame) {
    snow->exec_snow_motion(frame % 3 == 0 ? 200 : 1, kW, kH);
    for (int i = 0; i < 64; ++i) {
      const SnowFlake& f = snow->slots[0].flakes[i];
      ASSERT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && f.period > 0) << "frame " << frame << " flake " << i;
    }
  }
}

TEST(Snow, ConfiguringAnEnabledSlotSortsByHeightAndDisablesIt) {
  platform_random::ScopedTestSeed s(11);
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(0, config(50, 100, 2000), kW, kH);
  EXPECT_FALSE(snow->slots[0].enabled);
  snow->exec_snow_motion(16, kW, kH);  // disabled: nothing moves
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(snow->slots[0].order[i], i);
  snow->slots[0].enabled = true;
  snow->push_motion(0, config(50, 100, 2000), kW, kH);
  const SnowMotion& m = snow->slots[0];
  EXPECT_FALSE(m.enabled);
  for (int i = 1; i < 50; ++i) EXPECT_LE(m.flakes[m.order[i - 1]].y, m.flakes[m.order[i]].y);
  // New flakes lie in the area widened by half a flake.
  for (int i = 0; i < 50; ++i) {
    const float k = 1000.0f / m.flakes[i].period;
    EXPECT_GE(m.flakes[i].x, -4.0f * k);
    EXPECT_LE(m.flakes[i].x, kW + 4.0f * k);
    EXPECT_GE(m.flakes[i].period, 100.0f);
    EXPECT_LT(m.flakes[i].period, 2000.0f);
  }
}

}  // namespace
}  // namespace zantho
