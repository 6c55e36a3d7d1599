// The bulk of a snow frame, eight flakes at a time: the depth step, the jitter
// of the drawn numbers and the moves of flakes that stay in the area. A flake
// that leaves draws numbers for its new place, which moves the jitter numbers of
// every flake after it; so runs stop at the first flake that leaves and the frame
// step handles that one alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "visual/snow.hpp"

namespace zantho::snow_run {

inline constexpr uint32_t kBlock = 8;

// Flake values of one frame, one array per value, padded by a block so a run can
// start at any flake.
struct Moves {
  std::array<float, kSnowFlakeMax + kBlock> x, y, period, k, step;
};

// What every flake of a slot shares in one frame.
struct Frame {
  float area_w = 0, area_h = 0;
  float half_w = 0, half_h = 0;  // half a flake at period 1000
  int32_t speed_x = 0, speed_y = 0;
  int32_t jitter = 0;
};

// Whether runs may take the frame: jitter and speeds small enough for the block
// arithmetic to be exact (script values are far inside).
bool fits(const Frame& f);

// Copies flakes 0..n-1 into `moves` with the depth step (when dz is not 0) and
// the step length of each: k = 1000 / period and (k * s) / 1000.
void prepare(const SnowFlake* flakes, uint32_t n, float dz, float cx, float cy, float s, Moves& moves);

// The divisor of a jitter of 1..1024 and what its remainders need, worked out
// once a frame.
struct JitterSpan {
  int32_t jitter = 0, m = 1;  // m = 2 * jitter + 1
  double inv_m = 1.0;
};
JitterSpan jitter_span(int32_t jitter);

// out[i] = numbers[i] mod m - jitter, for a frame that fits; `count` is a
// multiple of kBlock.
void jitter_offsets(const uint32_t* numbers, int32_t* out, size_t count, const JitterSpan& span);

// From flake `first`, moves whole blocks of flakes as long as none of a block
// leaves (or lands on a non-finite place), and returns how many flakes, counted
// from `first`, it moved: those before the first one that leaves, never more
// than `count`, and a multiple of kBlock unless a flake leaves. Their new x and y
// replace theirs in `moves`. `offsets` holds the two jitter offsets of each flake
// from `first` on (2 * `count`), or is null when the frame has no jitter.
uint32_t move_staying(Moves& moves, const Frame& f, const int32_t* offsets, uint32_t first, uint32_t count);

// Writes x, y and period of flakes 0..n-1 back from `moves`.
void store(const Moves& moves, SnowFlake* flakes, uint32_t n);

}  // namespace zantho::snow_run
