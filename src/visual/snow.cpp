#include "visual/snow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/random.hpp"
#include "visual/snow_run.hpp"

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
// finish() leaves the thread's generator just after the last number taken. With
// a jitter, each chunk also gets the jitter offset of every number.
class DrawAhead {
 public:
  DrawAhead(platform_random::Generator& thread, int32_t jitter)
      : thread_(thread), gen_(thread), jitter_(jitter > 0 ? snow_run::jitter_span(jitter) : snow_run::JitterSpan{}) {}

  uint32_t next() {
    if (taken_ == filled_) fill_chunk();
    return numbers_[taken_++];
  }
  // The jitter offsets of the next `count` numbers, without taking them.
  const int32_t* peek_offsets(size_t count) {
    while (filled_ < taken_ + count) fill_chunk();
    return offsets_.data() + taken_;
  }
  void skip(size_t count) { taken_ += count; }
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
    if (jitter_.jitter > 0) {
      snow_run::jitter_offsets(numbers_.data() + filled_, offsets_.data() + filled_, kChunk, jitter_);
    }
    filled_ += kChunk;
  }

  platform_random::Generator& thread_;
  platform_random::Generator gen_;
  snow_run::JitterSpan jitter_;
  size_t taken_ = 0, filled_ = 0;
  std::array<uint32_t, kMax + kChunk> numbers_;
  std::array<int32_t, kMax + kChunk> offsets_;
  std::array<platform_random::Generator, kMax / kChunk + 2> starts_;
};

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
  // are still sorted but for rounding; the flakes placed anew are few, sorted
  // apart and merged in.
  auto key = [&](uint64_t i) { return (uint64_t{std::bit_cast<uint32_t>(flakes[i].period)} << 32) | i; };
  const bool kept = last_count_ == n && std::memcmp(order.data(), last_order_.data(), n * sizeof order[0]) == 0;
  std::array<uint8_t, kSnowFlakeMax> is_placed{};
  for (uint32_t j = 0; j < placed_count; ++j) is_placed[placed[j]] = 1;
  std::array<uint64_t, kSnowFlakeMax> stayed;
  std::array<uint16_t, kSnowFlakeMax> removed;  // where the placed flakes stood in the order
  uint32_t ns = 0, nr = 0;
  bool sorted = kept;
  if (kept) {
    uint64_t last = 0;  // every key is above: periods are positive
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t idx = order[i], k = key(idx);
      const bool stays = is_placed[idx] == 0;
      stayed[ns] = k;
      removed[nr] = static_cast<uint16_t>(i);
      ns += stays;
      nr += !stays;
      sorted &= !stays || last < k;
      last = stays ? k : last;
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      stayed[ns] = key(i);
      ns += is_placed[i] ^ 1u;
    }
  }
  if (sorted && placed_count == 0) return;  // nothing moved in the order

  std::array<uint64_t, kSnowFlakeMax> fresh;
  for (uint32_t j = 0; j < placed_count; ++j) fresh[j] = key(placed[j]);
  std::sort(fresh.begin(), fresh.begin() + placed_count);
  uint64_t* next = last_order_.data();
  uint32_t out = 0;
  if (sorted) {
    // The stayed flakes keep their order: copy the runs between the placed ones
    // and put each placed flake in at its place.
    uint32_t src = 0, taken = 0, r = 0;
    auto copy_stayed = [&](uint32_t upto) {
      while (taken < upto) {
        const uint32_t stop = r < nr ? removed[r] : n;
        const uint32_t run = std::min(stop - src, upto - taken);
        std::memcpy(next + out, order.data() + src, run * sizeof *next);
        out += run;
        src += run;
        taken += run;
        if (src == stop && r < nr) {
          ++src;
          ++r;
        }
      }
    };
    for (uint32_t j = 0; j < placed_count; ++j) {
      copy_stayed(static_cast<uint32_t>(std::lower_bound(stayed.begin(), stayed.begin() + ns, fresh[j]) -
                                        stayed.begin()));
      next[out++] = fresh[j] & 0xFFFFFFFFu;
    }
    copy_stayed(ns);
  } else {
    std::sort(stayed.begin(), stayed.begin() + ns);
    uint32_t a = 0;
    for (uint32_t j = 0; j < placed_count; ++j) {
      for (; a < ns && stayed[a] < fresh[j]; ++a) next[out++] = stayed[a] & 0xFFFFFFFFu;
      next[out++] = fresh[j] & 0xFFFFFFFFu;
    }
    for (; a < ns; ++a) next[out++] = stayed[a] & 0xFFFFFFFFu;
  }
  std::memcpy(order.data(), next, n * sizeof *next);
  last_count_ = n;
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
  snow_run::Moves moves;
  snow_run::prepare(flakes.data(), n, dz, cx, cy, s, moves);
  const snow_run::Frame frame{W, H, hw, hh, speed_x, speed_y, jitter};
  const bool runs = snow_run::fits(frame);

  DrawAhead rng(platform_random::this_thread_generator(), runs ? jitter : 0);
  const FastMod jitter_mod(jitter > 0 ? static_cast<uint32_t>(2 * int64_t{jitter} + 1) : 1u);
  std::array<uint16_t, kSnowFlakeMax> placed;
  uint32_t placed_count = 0;
  // One flake alone: the one a run stopped at, and every flake when runs cannot
  // take the frame.
  auto one = [&](uint32_t i) {
    int64_t vx = speed_x, vy = speed_y;
    if (jitter > 0) {
      vx += int64_t{jitter_mod(rng.next())} - jitter;
      vy += int64_t{jitter_mod(rng.next())} - jitter;
    }
    const float mx = moves.x[i], my = moves.y[i], k = moves.k[i], stp = moves.step[i];
    const float nx = mx + stp * static_cast<float>(vx);
    const float ny = my + stp * static_cast<float>(vy);
    const bool leaves = (nx < mx && nx < -hw * k) || (nx > mx && nx > W + hw * k) || (ny < my && ny < -hh * k) ||
                        (ny > my && ny > H + hh * k);
    // A period pushed to 0 or below has no finite position: such a flake starts again.
    if (!leaves && finite_position(nx, ny, moves.period[i])) {
      moves.x[i] = nx;
      moves.y[i] = ny;
      return;
    }
    placed[placed_count++] = static_cast<uint16_t>(i);
    place_flake(i, screen_width, screen_height, [&rng] { return rng.next(); });
    SnowFlake& f = flakes[i];
    if (speed_x != 0 || speed_y != 0 || speed_period != 0) {
      // Back by 13 ms of its motion, so that it enters from outside.
      SnowFlake back = f;
      if (dz_back != 0) rescale_depth(back, dz_back, cx, cy);
      const float kb = 1000.0f / back.period;
      back.x += ((static_cast<float>(speed_x) * kb) * 13.0f) / -1000.0f;
      back.y += ((static_cast<float>(speed_y) * kb) * 13.0f) / -1000.0f;
      if (dz_back != 0 && -hw * kb <= back.x && back.x <= W + hw * kb && -hh * kb <= back.y &&
          back.y <= H + hh * kb && static_cast<float>(period_min) <= back.period &&
          back.period <= static_cast<float>(period_max)) {
        rescale_depth(back, dz_back, cx, cy);
      }
      if (finite_position(back.x, back.y, back.period)) f = back;
    }
    moves.x[i] = f.x;
    moves.y[i] = f.y;
    moves.period[i] = f.period;
  };
  for (uint32_t i = 0; i < n;) {
    if (runs) {
      const int32_t* offsets = jitter > 0 ? rng.peek_offsets(2 * size_t{n - i}) : nullptr;
      const uint32_t moved = snow_run::move_staying(moves, frame, offsets, i, n - i);
      if (jitter > 0) rng.skip(2 * size_t{moved});
      i += moved;
      if (i == n) break;
    }
    one(i++);
  }
  rng.finish();
  snow_run::store(moves, flakes.data(), n);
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
