#include "visual/snow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/random.hpp"

namespace zantho {
namespace {

bool finite_flake(const SnowFlake& f) {
  return std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.period) && f.period > 0;
}

}  // namespace

void SnowMotion::set_snow_flake(size_t index, uint32_t screen_width, uint32_t screen_height) {
  SnowFlake& f = flakes[index];
  if (period_min == period_max) {
    f.period = static_cast<float>(period_min);
  } else {
    const int64_t span = int64_t{period_max} - period_min;
    uint32_t q = 0;
    if (span >= 1) q = platform_random::next_u32() % static_cast<uint32_t>(span);
    const float frac = static_cast<float>(platform_random::next_u32() & 255u) / 256.0f;
    f.period = frac + static_cast<float>(int64_t{q} + period_min);
  }
  // A configured range is at least 10; a period of 0 or less would place at infinity.
  if (!(f.period > 0)) f.period = 1.0f;
  const uint32_t r1 = platform_random::next_u32();
  const uint32_t r2 = platform_random::next_u32();
  const uint32_t r3 = platform_random::next_u32();
  f.var = r3 % static_cast<uint32_t>(std::max(variants, 1));
  const float k = 1000.0f / f.period;
  const float mx = (static_cast<float>(flake_width) * 0.5f) * k;
  const float my = (static_cast<float>(flake_height) * 0.5f) * k;
  const float W = area_w(screen_width), H = area_h(screen_height);
  constexpr float kInv32 = 1.0f / 4294967296.0f;
  f.x = std::fmod((static_cast<float>(r1) * kInv32) * 65535.0f, mx + (W + mx)) - mx;
  f.y = std::fmod((static_cast<float>(r2) * kInv32) * 65535.0f, my + (H + my)) - my;
}

void SnowMotion::rescale_depth(SnowFlake& f, float dz, float cx, float cy) const {
  const float p2 = f.period + dz;
  const float ratio = (1000.0f / p2) / (1000.0f / f.period);
  f.x = cx + (f.x - cx) * ratio;
  f.y = cy + (f.y - cy) * ratio;
  f.period = p2;
}

void SnowMotion::sort_order_by_period() {
  const uint32_t n = count();
  // Periods are finite and positive, so their bits order like the values; with
  // the index in the low half, sorting the keys sorts by period with ties in
  // index order, the result a stable sort of 0..n-1 gives. Periods change alike
  // for every flake, so last frame's order is nearly sorted: insertion sort from
  // it is close to linear, with a full sort when too much has moved.
  std::array<uint64_t, kSnowFlakeMax> keys;
  auto key = [&](uint64_t i) {
    return (uint64_t{std::bit_cast<uint32_t>(flakes[i].period)} << 32) | i;
  };
  bool permutation = true;
  for (uint32_t i = 0; i < n && permutation; ++i) permutation = order[i] < n;
  for (uint32_t i = 0; i < n; ++i) keys[i] = key(permutation ? order[i] : i);
  uint64_t moves = 0;
  const uint64_t budget = 16u * n;
  for (uint32_t i = 1; i < n && moves <= budget; ++i) {
    const uint64_t k = keys[i];
    uint32_t j = i;
    for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
    keys[j] = k;
    moves += i - j;
  }
  if (moves > budget) std::sort(keys.begin(), keys.begin() + n);
  for (uint32_t i = 0; i < n; ++i) order[i] = keys[i] & 0xFFFFFFFFu;
}

void SnowMotion::step(int32_t delta_ms, uint32_t screen_width, uint32_t screen_height) {
  const uint32_t n = count();
  if (!enabled || n == 0) return;
  const float s = std::fabs(static_cast<float>(delta_ms));
  const float W = area_w(screen_width), H = area_h(screen_height);
  const float cx = W / 2.0f, cy = H / 2.0f;
  const float hw = static_cast<float>(flake_width) * 0.5f, hh = static_cast<float>(flake_height) * 0.5f;
  const float dz = static_cast<float>(speed_period) * s / 1000.0f;
  const float dz_back = static_cast<float>(speed_period) * -13.0f / 1000.0f;
  for (uint32_t i = 0; i < n; ++i) {
    SnowFlake& f = flakes[i];
    SnowFlake moved = f;
    if (dz != 0) rescale_depth(moved, dz, cx, cy);
    int64_t vx = speed_x, vy = speed_y;
    if (jitter > 0) {
      const uint32_t range = static_cast<uint32_t>(2 * jitter + 1);
      vx += int64_t{platform_random::next_u32() % range} - jitter;
      vy += int64_t{platform_random::next_u32() % range} - jitter;
    }
    const float k = 1000.0f / moved.period;
    const float stp = (k * s) / 1000.0f;
    const float nx = moved.x + stp * static_cast<float>(vx);
    const float ny = moved.y + stp * static_cast<float>(vy);
    const bool leaves = (nx < moved.x && nx < -hw * k) || (nx > moved.x && nx > W + hw * k) ||
                        (ny < moved.y && ny < -hh * k) || (ny > moved.y && ny > H + hh * k);
    moved.x = nx;
    moved.y = ny;
    // A period pushed to 0 or below has no finite position: such a flake starts again.
    if (!leaves && finite_flake(moved)) {
      f = moved;
      continue;
    }
    set_snow_flake(i, screen_width, screen_height);
    if (speed_x == 0 && speed_y == 0 && speed_period == 0) continue;
    // Back by 13 ms of its motion, so that it enters from outside.
    SnowFlake back = f;
    if (dz_back != 0) rescale_depth(back, dz_back, cx, cy);
    const float kb = 1000.0f / back.period;
    back.x += ((static_cast<float>(speed_x) * kb) * 13.0f) / -1000.0f;
    back.y += ((static_cast<float>(speed_y) * kb) * 13.0f) / -1000.0f;
    if (dz_back != 0 && -hw * kb <= back.x && back.x <= W + hw * kb && -hh * kb <= back.y && back.y <= H + hh * kb &&
        static_cast<float>(period_min) <= back.period && back.period <= static_cast<float>(period_max)) {
      rescale_depth(back, dz_back, cx, cy);
    }
    if (finite_flake(back)) f = back;
  }
  sort_order_by_period();
}

void SnowMotionContainer::push_motion(uint32_t slot, const SnowConfig& c, uint32_t screen_width,
                                      uint32_t screen_height) {
  if (slot >= kSnowSlots) return;
  SnowMotion& m = slots[slot];
  m.width = c.width;
  m.height = c.height;
  m.graph_base = c.graph_base;
  m.flake_width = c.flake_width;
  m.flake_height = c.flake_height;
  m.variants = c.variants;
  m.period_min = c.period_min;
  m.period_max = c.period_max;
  m.period_mid = c.period_mid;
  m.flake_count = c.flake_count;
  m.speed_y = c.speed_y;
  m.speed_x = c.speed_x;
  m.speed_period = c.speed_period;
  m.jitter = c.jitter;
  m.color_min = c.color_min;
  m.color_max = c.color_max;
  m.color_mid = c.color_mid;
  for (size_t i = 0; i < kSnowFlakeMax; ++i) m.order[i] = i;
  const uint32_t n = m.count();
  for (uint32_t i = 0; i < n; ++i) m.set_snow_flake(i, screen_width, screen_height);
  if (m.enabled && n >= 1) {
    std::stable_sort(m.order.begin(), m.order.begin() + n,
                     [&](uint64_t a, uint64_t b) { return m.flakes[a].y < m.flakes[b].y; });
  }
  m.enabled = false;
}

void SnowMotionContainer::exec_snow_motion(int32_t delta_ms, uint32_t screen_width, uint32_t screen_height) {
  for (SnowMotion& m : slots) m.step(delta_ms, screen_width, screen_height);
}

uint64_t SnowMotionContainer::enabled_count() const {
  return static_cast<uint64_t>(std::count_if(slots.begin(), slots.end(), [](const SnowMotion& m) { return m.enabled; }));
}

std::string SnowMotionContainer::debug_dump(uint64_t max_slots) const {
  std::string out;
  for (size_t s = 0; s < kSnowSlots && s < max_slots; ++s) {
    const SnowMotion& m = slots[s];
    if (!m.enabled) continue;
    out += fmt::format("  [snow:{}] flake_count={} color=({}, {}, {}) period=({}, {})\n", s, m.flake_count,
                       m.color_min, m.color_max, m.color_mid, m.period_min, m.period_max);
    for (uint32_t i = 0; i < 3 && i < m.count(); ++i) {
      const SnowFlake& f = m.flakes[m.order[i]];
      out += fmt::format("    flake[{}] var={} x={:.2f} y={:.2f} period={:.2f}\n", m.order[i], f.var, f.x, f.y,
                         f.period);
    }
  }
  return out;
}

}  // namespace zantho
