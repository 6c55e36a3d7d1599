/*
 * Checks the snow-flake motion of SnowMotionContainer: its frame step is compared bit for bit with
 * a plain reference that works one flake at a time, and its block jitter arithmetic with the plain
 * remainder. All randomness comes from platform_random, seeded per test, so both sides must draw
 * the same numbers in the same order. The other tests pin down seeded repeats, draw order by
 * period, speeds, re-entry from outside, depth rescaling, finiteness when the period is driven
 * below zero, and what configuring a slot does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "base/random.hpp"
#include "visual/snow.hpp"
#include "visual/snow_run.hpp"

namespace zantho {
namespace {

// The screen size used when a slot's own width or height is 0.
constexpr uint32_t kW = 640, kH = 480;

// Flakes are 8x20 with 4 variants and a downward speed of 100; period_mid is the midpoint, e.g.
// 500 and 1500 give 1000.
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
  // The seed lasts for this run only, so two runs with the same seed draw the same numbers.
  platform_random::ScopedTestSeed s(seed);
  auto snow = std::make_unique<SnowMotionContainer>();
  snow->push_motion(0, c, kW, kH);
  snow->slots[0].enabled = true;
  // Deltas alternate 16 and -17; the step uses the magnitude, so -17 moves flakes as 17 does.
  for (int i = 0; i < frames; ++i) snow->exec_snow_motion(i % 2 ? 16 : -17, kW, kH);
  return {snow->slots[0].flakes.begin(), snow->slots[0].flakes.begin() + c.flake_count};
}

// One frame of a slot worked a flake at a time, straight from the rules: the
// frame step must match it bit for bit (flakes, draw order and the numbers it
// leaves to whoever draws next).
void reference_place(SnowMotion& m, size_t i, float W, float H) {
  SnowFlake& f = m.flakes[i];
  // A fixed period draws no random numbers; a range draws one for the whole part (only when the
  // span is at least 1) and one for the 1/256 fraction.
  if (m.period_min == m.period_max) {
    f.period = static_cast<float>(m.period_min);
  } else {
    // The span is taken in 64 bits so max minus min cannot overflow; an upside-down range gives a
    // span below 1, q stays 0 and the period is period_min plus the fraction, e.g. 900 to 400
    // gives 900 to 900.996.
    const int64_t span = int64_t{m.period_max} - m.period_min;
    uint32_t q = 0;
    if (span >= 1) q = platform_random::next_u32() % static_cast<uint32_t>(span);
    f.period = static_cast<float>(platform_random::next_u32() & 255u) / 256.0f + static_cast<float>(int64_t{q} + m.period_min);
  }
  // A zero, negative or NaN period becomes 1, so 1000 / period below stays finite.
  if (!(f.period > 0)) f.period = 1.0f;
  const uint32_t r1 = platform_random::next_u32(), r2 = platform_random::next_u32(), r3 = platform_random::next_u32();
  // variants below 1 count as 1, so the remainder never divides by zero.
  f.var = r3 % static_cast<uint32_t>(std::max(m.variants, 1));
  // k scales a flake by depth: period 1000 gives k = 1, period 500 gives k = 2.
  const float k = 1000.0f / f.period;
  const float mx = (static_cast<float>(m.flake_width) * 0.5f) * k, my = (static_cast<float>(m.flake_height) * 0.5f) * k;
  // x lies in [-mx, W + mx): with W 640, width 8 and period 1000, mx is 4 and x falls in [-4,
  // 644).
  f.x = std::fmod((static_cast<float>(r1) * (1.0f / 4294967296.0f)) * 65535.0f, mx + (W + mx)) - mx;
  f.y = std::fmod((static_cast<float>(r2) * (1.0f / 4294967296.0f)) * 65535.0f, my + (H + my)) - my;
}

// Moves a flake towards or away from the centre by the ratio of depths: period 1000 with dz 10
// gives 1000 / 1010 of its distance from the centre.
void reference_rescale(SnowFlake& f, float dz, float cx, float cy) {
  const float p2 = f.period + dz;
  const float ratio = (1000.0f / p2) / (1000.0f / f.period);
  f.x = cx + (f.x - cx) * ratio;
  f.y = cy + (f.y - cy) * ratio;
  f.period = p2;
}

bool finite_flake(const SnowFlake& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.period) && f.period > 0;
}

void reference_step(SnowMotion& m, int32_t delta, uint32_t sw, uint32_t sh) {
  const uint32_t n = m.count();
  if (!m.enabled || n == 0) return;
  // Only the size of the delta counts, so a negative delta moves flakes as a positive one does.
  const float s = std::fabs(static_cast<float>(delta));
  const float W = static_cast<float>(m.width != 0 ? uint32_t(m.width) : sw);
  const float H = static_cast<float>(m.height != 0 ? uint32_t(m.height) : sh);
  const float cx = W / 2.0f, cy = H / 2.0f;
  const float hw = static_cast<float>(m.flake_width) * 0.5f, hh = static_cast<float>(m.flake_height) * 0.5f;
  // The depth change per frame: speed_period 500 over 20 ms gives dz = 10.
  const float dz = static_cast<float>(m.speed_period) * s / 1000.0f;
  // The backward depth step is always 13 ms of speed_period, whatever the delta.
  const float dz_back = static_cast<float>(m.speed_period) * -13.0f / 1000.0f;
  for (uint32_t i = 0; i < n; ++i) {
    // The flake is worked on a copy, so the slot only changes once a move is accepted or a new
    // place is drawn.
    SnowFlake f = m.flakes[i];
    if (dz != 0) reference_rescale(f, dz, cx, cy);
    int64_t vx = m.speed_x, vy = m.speed_y;
    // Jitter draws two numbers per flake, x then y, and only when positive; a span of 2 * jitter +
    // 1 gives offsets from -jitter to jitter, worked in 64 bits for jitters as large as 1 << 20.
    if (m.jitter > 0) {
      const auto span = static_cast<uint32_t>(2 * int64_t{m.jitter} + 1);
      vx += int64_t{platform_random::next_u32() % span} - m.jitter;
      vy += int64_t{platform_random::next_u32() % span} - m.jitter;
    }
    const float k = 1000.0f / f.period;
    // Pixels per unit of speed: period 1000 over 16 ms gives 0.016, so speed 100 moves 1.6.
    const float step = (k * s) / 1000.0f;
    const float nx = f.x + step * static_cast<float>(vx), ny = f.y + step * static_cast<float>(vy);
    // A flake only leaves on the side it moves towards, so one far left with no sideways speed
    // never counts as leaving sideways.
    const bool leaves = (nx < f.x && nx < -hw * k) || (nx > f.x && nx > W + hw * k) || (ny < f.y && ny < -hh * k) ||
                        (ny > f.y && ny > H + hh * k);
    SnowFlake moved = f;
    moved.x = nx;
    moved.y = ny;
    // A non-finite move is treated like leaving and the flake is placed anew.
    if (!leaves && finite_flake(moved)) {
      m.flakes[i] = moved;
      continue;
    }
    reference_place(m, i, W, H);
    // A slot with no speed of any kind keeps the new place without the step back.
    if (m.speed_x == 0 && m.speed_y == 0 && m.speed_period == 0) continue;
    // The new flake is stepped back 13 ms in depth and position so it enters from outside: speed
    // 100 at k = 1 moves it 1.3 back.
    SnowFlake back = m.flakes[i];
    if (dz_back != 0) reference_rescale(back, dz_back, cx, cy);
    const float kb = 1000.0f / back.period;
    back.x += ((static_cast<float>(m.speed_x) * kb) * 13.0f) / -1000.0f;
    back.y += ((static_cast<float>(m.speed_y) * kb) * 13.0f) / -1000.0f;
    // The second depth step is taken only when the stepped-back flake lies inside the widened area
    // and its period inside [period_min, period_max].
    if (dz_back != 0 && -hw * kb <= back.x && back.x <= W + hw * kb && -hh * kb <= back.y && back.y <= H + hh * kb &&
        static_cast<float>(m.period_min) <= back.period && back.period <= static_cast<float>(m.period_max)) {
      reference_rescale(back, dz_back, cx, cy);
    }
    // If stepping back gives a non-finite flake, the freshly placed one is kept.
    if (finite_flake(back)) m.flakes[i] = back;
  }
  // Draw order is the flake indices stably sorted by period, so equal periods keep index order.
  for (uint32_t i = 0; i < n; ++i) m.order[i] = i;
  std::stable_sort(m.order.begin(), m.order.begin() + n,
                   [&](uint64_t a, uint64_t b) { return m.flakes[a].period < m.flakes[b].period; });
}

TEST(Snow, FrameStepMatchesAFlakeAtATimeBitForBit) {
  struct Case {
    const char* name;
    int32_t count, pmin, pmax, speed_x, speed_y, speed_period, jitter, width, height;
  };
  const Case cases[] = {
      {"busy scene", 1024, 300, 3000, -20, 120, 30, 2, 0, 0},
      {"fixed depth, fast, no jitter", 300, 1000, 1000, 0, 1024, 0, 0, 0, 0},
      {"receding, sideways, odd count", 37, 200, 900, 300, -40, -200, 7, 0, 0},
      {"one flake", 1, 10, 10000, 0, 1, 0, 1, 0, 0},
      {"jitter alone", 64, 500, 600, 0, 0, 0, 3, 0, 0},
      {"jitter at its limit", 513, 100, 5000, 4096, 1024, 4096, 1024, 0, 0},
      {"small area, most flakes leave", 600, 50, 400, 0, 1000, 10, 2, 200, 100},
      {"range upside down", 100, 900, 400, -5, 50, 40, 1, 0, 0},
      {"jitter beyond what scripts set", 40, 100, 200, 5, 9, 0, 1 << 20, 0, 0},
  };
  // The deltas include negative, zero, one and very large frames, repeated over 120 frames.
  const int32_t deltas[] = {16, 17, 33, -17, 0, 16, 250, 16, 3000, 16, 1, 16};
  for (const Case& t : cases) {
    for (uint64_t seed : {1u, 77u, 2026u}) {
      SnowConfig c = config(t.count, t.pmin, t.pmax);
      c.flake_width = 8;
      c.flake_height = 12;
      c.speed_x = t.speed_x;
      c.speed_y = t.speed_y;
      c.speed_period = t.speed_period;
      c.jitter = t.jitter;
      c.width = t.width;
      c.height = t.height;
      platform_random::ScopedTestSeed s(seed);
      auto fast = std::make_unique<SnowMotionContainer>();
      fast->push_motion(0, c, kW, kH);
      fast->slots[0].enabled = true;
      // The reference runs on a copy of the slot as configured, before any frame.
      auto plain = std::make_unique<SnowMotion>(fast->slots[0]);
      for (int frame = 0; frame < 120; ++frame) {
        const int32_t delta = deltas[frame % std::size(deltas)];
        // Both sides are reseeded with the same value each frame; the number drawn afterwards must
        // match, proving both consumed the same count of draws.
        const uint64_t at = platform_random::next_u32();
        platform_random::set_test_seed(seed * 1000 + at);
        fast->exec_snow_motion(delta, kW, kH);
        const uint32_t after_fast = platform_random::next_u32();
        platform_random::set_test_seed(seed * 1000 + at);
        reference_step(*plain, delta, kW, kH);
        const uint32_t after_plain = platform_random::next_u32();
        ASSERT_EQ(after_fast, after_plain) << t.name << " seed " << seed << " frame " << frame;
        const SnowMotion& m = fast->slots[0];
        for (int32_t i = 0; i < t.count; ++i) {
          const SnowFlake &a = m.flakes[i], &b = plain->flakes[i];
          // Bits are compared rather than float values, so any difference in rounding, sign of
          // zero or NaN fails.
          ASSERT_TRUE(std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
                      std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
                      std::bit_cast<uint32_t>(a.period) == std::bit_cast<uint32_t>(b.period) && a.var == b.var)
              << t.name << " seed " << seed << " frame " << frame << " flake " << i;
          ASSERT_EQ(m.order[i], plain->order[i]) << t.name << " seed " << seed << " frame " << frame << " at " << i;
        }
      }
    }
  }
}

// The jitter offsets of drawn numbers, eight at a time, against the plain
// remainder at the numbers where a quotient worked out in floating point would
// slip: multiples of the divisor, either side of them, and the ends of the range.
TEST(Snow, JitterOffsetsEqualThePlainRemainderForEveryJitter) {
  for (int32_t jitter = 1; jitter <= 1024; ++jitter) {
    const auto m = static_cast<uint32_t>(2 * jitter + 1);
    // With jitter 1, m is 3 and UINT32_MAX is itself a multiple, so top + m - 1 wraps below top
    // and the list falls back to top.
    const uint32_t top = UINT32_MAX / m * m;  // the largest multiple
    std::vector<uint32_t> numbers = {0,       1,       m - 1,        m,          m + 1,      2 * m - 1,  2 * m,
                                     top,     top - 1, top - m,      top - m + 1, top + m - 1 > top ? top + m - 1 : top,
                                     1u << 31, (1u << 31) - 1, (1u << 31) / m * m, UINT32_MAX, UINT32_MAX - 1,
                                     0x9E3779B9u};
    while (numbers.size() % snow_run::kBlock != 0) numbers.push_back(numbers.size() * 2654435761u);
    std::vector<int32_t> out(numbers.size());
    snow_run::jitter_offsets(numbers.data(), out.data(), numbers.size(), snow_run::jitter_span(jitter));
    for (size_t i = 0; i < numbers.size(); ++i) {
      // The block result from jitter_span must equal number % (2 * jitter + 1) - jitter for each
      // number.
      ASSERT_EQ(out[i], static_cast<int32_t>(numbers[i] % m) - jitter) << "jitter " << jitter << " number " << numbers[i];
    }
  }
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
  // A different seed must change at least the first flake's x.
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
    // The 3000 ms frame at 60 pushes many flakes out so they come back at new depths; order is
    // checked at frames 0, 61 and 119.
    snow->exec_snow_motion(frame == 60 ? 3000 : 16, kW, kH);
    if (frame != 0 && frame != 61 && frame != 119) continue;
    for (int i = 1; i < 300; ++i) {
      const float p0 = m.flakes[m.order[i - 1]].period, p1 = m.flakes[m.order[i]].period;
      // Order must be by period, with ties broken by the lower index first.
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
  // With speed 100, period 1000 and 20 ms, flake 0 moves 2 down, from 200 to 202.
  m.flakes[0] = {0, 1000.0f, 100.0f, 200.0f};
  // Flake 1 moves from 489 to 491, past H + 10 = 490, and so leaves.
  m.flakes[1] = {0, 1000.0f, 100.0f, kH + 9.0f};  // half a flake (10) below the bottom is still inside
  SnowMotion placed = m;  // what a re-placement of flake 1 draws next
  {
    // Seed 77 is set again before the step: with no jitter and flake 0 staying inside, the step's
    // placement of flake 1 draws the same numbers as this copy's.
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
  // Only y moves: 100 plus 1.6 for 16 ms at speed 100.
  EXPECT_FLOAT_EQ(m.flakes[0].y, 101.6f);
}

TEST(Snow, JitterDrawsTwoNumbersPerFlakeAndNoneWithout) {
  for (int32_t jitter : {0, 5}) {
    auto snow = std::make_unique<SnowMotionContainer>();
    SnowConfig c = config(10, 1000, 1000);
    c.jitter = jitter;
    snow->push_motion(0, c, kW, kH);
    snow->slots[0].enabled = true;
    // With every flake at y 100 and no sideways speed, none leaves, so only jitter draws numbers:
    // 20 for ten flakes at jitter 5, none at 0.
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
  // 500 * 20 / 1000 adds 10 to the period; x then shrinks towards the centre 320 by 1000 / 1010.
  EXPECT_FLOAT_EQ(m.flakes[0].period, 1010.0f);
  const float ratio = 1000.0f / 1010.0f;
  EXPECT_FLOAT_EQ(m.flakes[0].x, 320.0f + (20.0f - 320.0f) * ratio);
}

TEST(Snow, PeriodDrivenToZeroOrBelowStaysFinite) {
  platform_random::ScopedTestSeed s(3);
  auto snow = std::make_unique<SnowMotionContainer>();
  SnowConfig c = config(64, 10, 12);
  // With delta 200, dz is -4096 * 200 / 1000 = -819.2, far below periods of 10 to 12, so every
  // such frame forces re-placement.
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
  // The slot starts disabled, so a frame leaves the order as the identity.
  snow->exec_snow_motion(16, kW, kH);  // disabled: nothing moves
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(snow->slots[0].order[i], i);
  snow->slots[0].enabled = true;
  // Configuring an enabled slot disables it and orders flakes by y, not by period.
  snow->push_motion(0, config(50, 100, 2000), kW, kH);
  const SnowMotion& m = snow->slots[0];
  EXPECT_FALSE(m.enabled);
  for (int i = 1; i < 50; ++i) EXPECT_LE(m.flakes[m.order[i - 1]].y, m.flakes[m.order[i]].y);
  // New flakes lie in the area widened by half a flake.
  for (int i = 0; i < 50; ++i) {
    const float k = 1000.0f / m.flakes[i].period;
    // With flake width 8 the half-width is 4, widened by k at each flake's depth.
    EXPECT_GE(m.flakes[i].x, -4.0f * k);
    EXPECT_LE(m.flakes[i].x, kW + 4.0f * k);
    EXPECT_GE(m.flakes[i].period, 100.0f);
    EXPECT_LT(m.flakes[i].period, 2000.0f);
  }
}

}  // namespace
}  // namespace zantho
