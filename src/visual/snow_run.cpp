#include "visual/snow_run.hpp"

#include <cstddef>
#include <cstring>

namespace zantho::snow_run {
namespace {

// Eight lanes; the compiler maps them on the vector unit the target has. Every
// lane does the arithmetic of one flake in the same order as a flake at a time,
// in f32 without fused multiply-adds, so the results are the same bits.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

constexpr int32_t kJitterMax = 1024;
constexpr int32_t kSpeedMax = 1 << 20;

// Vectors stay out of return values and by-value arguments: without AVX their
// passing differs between builds, and the compiler warns of it.
template <class V>
void load(V& v, const void* p) {
  std::memcpy(&v, p, sizeof v);
}
template <class V>
void save(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

bool all_set(const I8& mask) {
  uint64_t words[4];
  std::memcpy(words, &mask, sizeof words);
  return (words[0] & words[1] & words[2] & words[3]) == ~uint64_t{0};
}

// Eight flakes as four vectors of two flakes each (var, period, x, y) to one
// vector per value, and back with each flake's var kept.
static_assert(sizeof(SnowFlake) == 16 && offsetof(SnowFlake, period) == 4 && offsetof(SnowFlake, x) == 8 &&
              offsetof(SnowFlake, y) == 12);

void load_block(const SnowFlake* flakes, F8& a, F8& b, F8& c, F8& d) {
  load(a, flakes);
  load(b, flakes + 2);
  load(c, flakes + 4);
  load(d, flakes + 6);
}

void split_block(const SnowFlake* flakes, F8& x, F8& y, F8& p) {
  F8 a, b, c, d;
  load_block(flakes, a, b, c, d);
  const F8 py_ab = __builtin_shufflevector(a, b, 1, 5, 9, 13, 3, 7, 11, 15);
  const F8 py_cd = __builtin_shufflevector(c, d, 1, 5, 9, 13, 3, 7, 11, 15);
  const F8 x_ab = __builtin_shufflevector(a, b, 2, 6, 10, 14, 0, 4, 8, 12);
  const F8 x_cd = __builtin_shufflevector(c, d, 2, 6, 10, 14, 0, 4, 8, 12);
  p = __builtin_shufflevector(py_ab, py_cd, 0, 1, 2, 3, 8, 9, 10, 11);
  y = __builtin_shufflevector(py_ab, py_cd, 4, 5, 6, 7, 12, 13, 14, 15);
  x = __builtin_shufflevector(x_ab, x_cd, 0, 1, 2, 3, 8, 9, 10, 11);
}

void join_block(SnowFlake* flakes, const F8& x, const F8& y, const F8& p) {
  F8 a, b, c, d;
  load_block(flakes, a, b, c, d);
  // The var of flakes 0..7, as bits in float lanes (moved, never computed on).
  const F8 var_ab = __builtin_shufflevector(a, b, 0, 4, 8, 12, 0, 4, 8, 12);
  const F8 var_cd = __builtin_shufflevector(c, d, 0, 4, 8, 12, 0, 4, 8, 12);
  const F8 var = __builtin_shufflevector(var_ab, var_cd, 0, 1, 2, 3, 8, 9, 10, 11);
  // Pairs (var, period) and (x, y) of each flake, then the flakes in order.
  const F8 vp_lo = __builtin_shufflevector(var, p, 0, 8, 1, 9, 2, 10, 3, 11);
  const F8 vp_hi = __builtin_shufflevector(var, p, 4, 12, 5, 13, 6, 14, 7, 15);
  const F8 xy_lo = __builtin_shufflevector(x, y, 0, 8, 1, 9, 2, 10, 3, 11);
  const F8 xy_hi = __builtin_shufflevector(x, y, 4, 12, 5, 13, 6, 14, 7, 15);
  save(flakes, __builtin_shufflevector(vp_lo, xy_lo, 0, 1, 8, 9, 2, 3, 10, 11));
  save(flakes + 2, __builtin_shufflevector(vp_lo, xy_lo, 4, 5, 12, 13, 6, 7, 14, 15));
  save(flakes + 4, __builtin_shufflevector(vp_hi, xy_hi, 0, 1, 8, 9, 2, 3, 10, 11));
  save(flakes + 6, __builtin_shufflevector(vp_hi, xy_hi, 4, 5, 12, 13, 6, 7, 14, 15));
}

}  // namespace

bool fits(const Frame& f) {
  auto small = [](int32_t v) { return v >= -kSpeedMax && v <= kSpeedMax; };
  return f.jitter >= 0 && f.jitter <= kJitterMax && small(f.speed_x) && small(f.speed_y);
}

// ThreadSanitizer instruments the clone resolver, which runs before its runtime
// is up, so that build keeps one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZANTHO_SNOW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZANTHO_SNOW_CLONES
#endif

ZANTHO_SNOW_CLONES void prepare(const SnowFlake* flakes, uint32_t n, float dz, float cx, float cy, float s,
                                Moves& moves) {
  const uint32_t padded = (n + kBlock - 1) / kBlock * kBlock;
  const uint32_t whole = n / kBlock * kBlock;
  for (uint32_t i = 0; i < whole; i += kBlock) {
    F8 x, y, p;
    split_block(flakes + i, x, y, p);
    save(&moves.x[i], x);
    save(&moves.y[i], y);
    save(&moves.period[i], p);
  }
  for (uint32_t i = whole; i < padded; ++i) {
    const SnowFlake& f = flakes[i < n ? i : 0];
    moves.x[i] = f.x;
    moves.y[i] = f.y;
    moves.period[i] = f.period;
  }
  const F8 cx8 = F8{} + cx, cy8 = F8{} + cy;
  for (uint32_t i = 0; i < padded; i += kBlock) {
    F8 x, y, p;
    load(x, &moves.x[i]);
    load(y, &moves.y[i]);
    load(p, &moves.period[i]);
    F8 k;
    if (dz != 0) {
      const F8 p2 = p + dz;
      k = 1000.0f / p2;
      const F8 ratio = k / (1000.0f / p);
      save(&moves.x[i], cx8 + (x - cx8) * ratio);
      save(&moves.y[i], cy8 + (y - cy8) * ratio);
      save(&moves.period[i], p2);
    } else {
      k = 1000.0f / p;
    }
    save(&moves.k[i], k);
    save(&moves.step[i], (k * s) / 1000.0f);
  }
}

JitterSpan jitter_span(int32_t jitter) {
  JitterSpan s;
  s.jitter = jitter;
  s.m = 2 * jitter + 1;
  s.inv_m = 1.0 / static_cast<double>(s.m);
  return s;
}

ZANTHO_SNOW_CLONES void jitter_offsets(const uint32_t* numbers, int32_t* out, size_t count, const JitterSpan& span) {
  // r / m in f64 is off by less than 2^-21 while a fraction that is not 0 is
  // at least 1 / m away from the next whole number: the truncated quotient is
  // exact, or one too small when m divides r, which one step mends.
  using D4 = double __attribute__((vector_size(32)));
  using I4 = int32_t __attribute__((vector_size(16)));
  const U8 m = U8{} + static_cast<uint32_t>(span.m);
  for (size_t i = 0; i + kBlock <= count; i += kBlock) {
    U8 r;
    load(r, numbers + i);
    // Unsigned to f64 by way of the signed conversion.
    const I8 biased = (I8)(r ^ 0x80000000u);
    const I4 lo = __builtin_shufflevector(biased, biased, 0, 1, 2, 3);
    const I4 hi = __builtin_shufflevector(biased, biased, 4, 5, 6, 7);
    const I4 q_lo = __builtin_convertvector((__builtin_convertvector(lo, D4) + 2147483648.0) * span.inv_m, I4);
    const I4 q_hi = __builtin_convertvector((__builtin_convertvector(hi, D4) + 2147483648.0) * span.inv_m, I4);
    const U8 q = (U8)__builtin_shufflevector(q_lo, q_hi, 0, 1, 2, 3, 4, 5, 6, 7);
    U8 rem = r - q * m;
    rem -= (U8)(rem >= m) & m;
    save(out + i, (I8)rem - span.jitter);
  }
}

ZANTHO_SNOW_CLONES uint32_t move_staying(Moves& moves, const Frame& f, const int32_t* offsets, uint32_t first,
                                         uint32_t count) {
  uint32_t done = 0;
  while (count - done >= kBlock) {
    const uint32_t i = first + done;
    F8 x, y, k, step, p;
    load(x, &moves.x[i]);
    load(y, &moves.y[i]);
    load(k, &moves.k[i]);
    load(step, &moves.step[i]);
    load(p, &moves.period[i]);
    I8 vx = I8{} + f.speed_x, vy = I8{} + f.speed_y;
    if (offsets != nullptr) {
      I8 lo, hi;
      load(lo, offsets + 2 * done);
      load(hi, offsets + 2 * done + kBlock);
      vx += __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
      vy += __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
    }
    const F8 nx = x + step * __builtin_convertvector(vx, F8);
    const F8 ny = y + step * __builtin_convertvector(vy, F8);
    // (-h) * k is -(h * k) to the bit.
    const F8 reach_x = f.half_w * k, reach_y = f.half_h * k;
    const I8 leaves = ((nx < x) & (nx < -reach_x)) | ((nx > x) & (nx > f.area_w + reach_x)) |
                      ((ny < y) & (ny < -reach_y)) | ((ny > y) & (ny > f.area_h + reach_y));
    // x - x is 0 exactly for finite x.
    const I8 stays = ~leaves & (nx - nx == 0) & (ny - ny == 0) & (p - p == 0) & (p > 0);
    if (all_set(stays)) {
      save(&moves.x[i], nx);
      save(&moves.y[i], ny);
      done += kBlock;
      continue;
    }
    uint32_t j = 0;
    for (; j < kBlock && stays[j] != 0; ++j) {
      moves.x[i + j] = nx[j];
      moves.y[i + j] = ny[j];
    }
    return done + j;
  }
  return done;
}

ZANTHO_SNOW_CLONES void store(const Moves& moves, SnowFlake* flakes, uint32_t n) {
  const uint32_t whole = n / kBlock * kBlock;
  for (uint32_t i = 0; i < whole; i += kBlock) {
    F8 x, y, p;
    load(x, &moves.x[i]);
    load(y, &moves.y[i]);
    load(p, &moves.period[i]);
    join_block(flakes + i, x, y, p);
  }
  for (uint32_t i = whole; i < n; ++i) {
    flakes[i].x = moves.x[i];
    flakes[i].y = moves.y[i];
    flakes[i].period = moves.period[i];
  }
}

}  // namespace zantho::snow_run
