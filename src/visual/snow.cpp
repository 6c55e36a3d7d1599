#include "visual/snow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/random.hpp"

namespace zantho {
void SnowMotion::set_snow_flake(size_t index, uint32_t screen_width, uint32_t screen_height) {
  platform_random::Generator& rng = platform_random::this_thread_generator();
  place_flake(index, screen_width, screen_height, [&rng] { return rng.next(); });
}

template <class Draw>
void SnowMotion::place_flake(size_t index, uint32_t screen_width, uint32_t screen_height, Draw&& draw) {
  SnowFlake& f = flakes[index];
  if (period_min == period_max) {
    f.period = static_cast<float>(period_min);
  } else {
    const int64_t span = int64_t{period_max} - period_min;
    uint32_t q = 0;
    if (span >= 1) q = draw() % static_cast<uint32_t>(span);
    const float frac = static_cast<float>(draw() & 255u) / 256.0f;
    f.period = frac + static_cast<float>(int64_t{q} + period_min);
  }
  // A configured range is at least 10; a period of 0 or less would place at infinity.
  if (!(f.period > 0)) f.period = 1.0f;
  const uint32_t r1 = draw();
  const uint32_t r2 = draw();
  const uint32_t r3 = draw();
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

namespace {

// x mod d for a divisor fixed over a loop, by one multiply (Lemire's method,
// exact for every 32-bit x and d >= 1).
class FastMod {
 public:
  explicit FastMod(uint32_t d) : d_(d), m_(~uint64_t{0} / d + 1) {}
  uint32_t operator()(uint32_t x) const {
    const uint64_t low = m_ * x;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d_) >> 64);
  }

 private:
  uint64_t d_;
  uint64_t m_;
};

// The random numbers of one frame of a slot, drawn ahead in chunks by a tight
// loop. Taken in order they are exactly what as many next_u32 calls return, and
// finish() leaves the thread's generator just after the last number taken.
class DrawAhead {
 public:
  explicit DrawAhead(platform_random::Generator& thread) : thread_(thread), gen_(thread) {}

  uint32_t next() {
    if (taken_ == filled_) fill_chunk();
    return numbers_[taken_++];
  }
  // Draws ahead so that `count` numbers come without a stop.
  void reserve(size_t count) {
    while (filled_ < count && filled_ < kMax) fill_chunk();
  }
  void finish() {
    if (taken_ == 0) return;
    const size_t chunk = (taken_ - 1) / kChunk;
    thread_ = starts_[chunk];
    std::array<uint32_t, kChunk> skipped;
    thread_.fill(skipped.data(), taken_ - chunk * kChunk);
  }

 private:
  static constexpr size_t kChunk = 64;
  // Two jitter numbers and at most five for a new place, per flake.
  static constexpr size_t kMax = 7 * kSnowFlakeMax;

  void fill_chunk() {
    starts_[filled_ / kChunk] = gen_;
    gen_.fill(numbers_.data() + filled_, kChunk);
    filled_ += kChunk;
  }

  platform_random::Generator& thread_;
  platform_random::Generator gen_;
  size_t taken_ = 0, filled_ = 0;
  std::array<uint32_t, kMax + kChunk> numbers_;
  std::array<platform_random::Generator, kMax / kChunk + 2> starts_;
};

// Flake positions, periods and step lengths after the depth step, one array per
// value, so that the loop that fills them runs four or eight flakes at once.
struct Moved {
  std::array<float, kSnowFlakeMax> x, y, period, k, step;
};

// The depth step and step length of flakes 0..n-1 (rounded up to a whole
// block; the arrays hold 1024): no random numbers and no branches, the same
// arithmetic as a flake at a time, in blocks the compiler turns into vectors.
constexpr uint32_t kBlock = 8;

template <bool Depth>
void depth_pass(const std::array<SnowFlake, kSnowFlakeMax>& flakes, uint32_t n, float dz, float cx, float cy,
                float s, Moved& out) {
  const uint32_t blocks = (n + kBlock - 1) / kBlock;
  for (uint32_t i = 0; i < blocks * kBlock; ++i) {
    out.period[i] = flakes[i].period;
    out.x[i] = flakes[i].x;
    out.y[i] = flakes[i].y;
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    float* px = out.x.data() + b * kBlock;
    float* py = out.y.data() + b * kBlock;
    float* pp = out.period.data() + b * kBlock;
    float* pk = out.k.data() + b * kBlock;
    float* ps = out.step.data() + b * kBlock;
    for (uint32_t j = 0; j < kBlock; ++j) {
      const float p = pp[j];
      const float p2 = Depth ? p + dz : p;
      const float k2 = 1000.0f / p2;
      if (Depth) {
        const float ratio = k2 / (1000.0f / p);
        px[j] = cx + (px[j] - cx) * ratio;
        py[j] = cy + (py[j] - cy) * ratio;
      }
      pp[j] = p2;
      pk[j] = k2;
      ps[j] = (k2 * s) / 1000.0f;
    }
  }
}

bool finite_position(float x, float y, float period) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(period) && period > 0;
}

}  // namespace

void SnowMotion::sort_order_by_period(const std::array<uint16_t, kSnowFlakeMax>& placed, uint32_t placed_count) {
  const uint32_t n = count();
  // Periods are finite and positive, so their bits order like the values; with
  // the index in the low half, sorting the keys sorts by period with ties in
  // index order, the result a stable sort of 0..n-1 gives. Every flake that
  // stayed changed its period by the same amount, so in last frame's order those
  // are sorted but for rounding: an insertion sort fixes them in about n steps.
  // The flakes placed anew are few; they are sorted apart and merged in.
  auto key = [&](uint64_t i) { return (uint64_t{std::bit_cast<uint32_t>(flakes[i].period)} << 32) | i; };
  std::array<uint8_t, kSnowFlakeMax> seen{};
  bool permutation = true;
  for (uint32_t i = 0; i < n && permutation; ++i) {
    permutation = order[i] < n && !seen[order[i]];
    if (permutation) seen[order[i]] = 1;
  }
  std::array<uint8_t, kSnowFlakeMax> is_placed{};
  for (uint32_t j = 0; j < placed_count; ++j) is_placed[placed[j]] = 1;
  std::array<uint64_t, kSnowFlakeMax> stayed, fresh;
  uint32_t ns = 0, nf = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t idx = permutation ? order[i] : i;
    if (!is_placed[idx]) stayed[ns++] = key(idx);
  }
  for (uint32_t j = 0; j < placed_count; ++j) fresh[nf++] = key(placed[j]);
  uint64_t moves = 0;
  const uint64_t budget = 16u * ns;
  for (uint32_t i = 1; i < ns && moves <= budget; ++i) {
    const uint64_t k = stayed[i];
    uint32_t j = i;
    for (; j > 0 && stayed[j - 1] > k; --j) stayed[j] = stayed[j - 1];
    stayed[j] = k;
    moves += i - j;
  }
  if (moves > budget) std::sort(stayed.begin(), stayed.begin() + ns);
  std::sort(fresh.begin(), fresh.begin() + nf);
  uint32_t a = 0, b = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const bool take_stayed = b == nf || (a < ns && stayed[a] < fresh[b]);
    order[i] = (take_stayed ? stayed[a++] : fresh[b++]) & 0xFFFFFFFFu;
  }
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
  Moved moved;
  if (dz != 0) {
    depth_pass<true>(flakes, n, dz, cx, cy, s, moved);
  } else {
    depth_pass<false>(flakes, n, dz, cx, cy, s, moved);
  }

  DrawAhead rng(platform_random::this_thread_generator());
  if (jitter > 0) rng.reserve(2 * size_t{n});
  const FastMod jitter_mod(jitter > 0 ? static_cast<uint32_t>(2 * jitter + 1) : 1u);
  const int32_t jit = jitter, sx = speed_x, sy = speed_y;
  std::array<uint16_t, kSnowFlakeMax> placed;
  uint32_t placed_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t vx = sx, vy = sy;
    if (jit > 0) {
      vx += int64_t{jitter_mod(rng.next())} - jit;
      vy += int64_t{jitter_mod(rng.next())} - jit;
    }
    const float mx = moved.x[i], my = moved.y[i], k = moved.k[i], stp = moved.step[i];
    const float nx = mx + stp * static_cast<float>(vx);
    const float ny = my + stp * static_cast<float>(vy);
    const bool leaves = (nx < mx && nx < -hw * k) || (nx > mx && nx > W + hw * k) || (ny < my && ny < -hh * k) ||
                        (ny > my && ny > H + hh * k);
    // A period pushed to 0 or below has no finite position: such a flake starts again.
    if (!leaves && finite_position(nx, ny, moved.period[i])) {
      SnowFlake& f = flakes[i];
      f.x = nx;
      f.y = ny;
      f.period = moved.period[i];
      continue;
    }
    placed[placed_count++] = static_cast<uint16_t>(i);
    place_flake(i, screen_width, screen_height, [&rng] { return rng.next(); });
    if (speed_x == 0 && speed_y == 0 && speed_period == 0) continue;
    // Back by 13 ms of its motion, so that it enters from outside.
    SnowFlake& f = flakes[i];
    SnowFlake back = f;
    if (dz_back != 0) rescale_depth(back, dz_back, cx, cy);
    const float kb = 1000.0f / back.period;
    back.x += ((static_cast<float>(speed_x) * kb) * 13.0f) / -1000.0f;
    back.y += ((static_cast<float>(speed_y) * kb) * 13.0f) / -1000.0f;
    if (dz_back != 0 && -hw * kb <= back.x && back.x <= W + hw * kb && -hh * kb <= back.y && back.y <= H + hh * kb &&
        static_cast<float>(period_min) <= back.period && back.period <= static_cast<float>(period_max)) {
      rescale_depth(back, dz_back, cx, cy);
    }
    if (finite_position(back.x, back.y, back.period)) f = back;
  }
  rng.finish();
  sort_order_by_period(placed, placed_count);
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
