// Uniform random numbers for script randomness and effects: one generator per
// thread, seeded and periodically reseeded from the kernel's secure source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zantho::platform_random {

// Never fails and never blocks.
uint32_t next_u32();

// xoshiro256**: fast, 256 bits of state, good enough statistics for games.
class Generator {
 public:
  // The next number: what next_u32 would return on the owning thread. Inline,
  // for loops that draw thousands of numbers a frame.
  uint32_t next() {
    if (!fixed_ && used_ >= kReseedInterval) reseed_from_kernel();
    ++used_;
    return uint32_t(step() >> 32);
  }

  // The next n numbers, as n calls of next() would give them, by a tight loop.
  void fill(uint32_t* out, size_t n);

  // Follows a change of the test seed; next_u32 does this before every number.
  void sync();

 private:
  // Outputs between two reseeds from the kernel.
  static constexpr uint32_t kReseedInterval = 1u << 16;

  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t step() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  void seed_from(uint64_t seed);
  void reseed_from_kernel();

  std::array<uint64_t, 4> s_{};
  uint32_t used_ = 0;
  // Differs from every real generation, so the first sync always seeds.
  uint64_t generation_ = ~uint64_t{0};
  bool fixed_ = false;
};

// This thread's generator, synced with the test seed. For a run of draws in one
// place (a frame of snow): the draws are exactly those of as many next_u32 calls.
Generator& this_thread_generator();

// Test hook: while a seed is set, every thread's generator restarts from it at its
// next call and is no longer reseeded, so sequences repeat. nullopt restores the
// secure seeding.
void set_test_seed(std::optional<uint64_t> seed);

// Sets a test seed for its lifetime.
class ScopedTestSeed {
 public:
  explicit ScopedTestSeed(uint64_t seed) { set_test_seed(seed); }
  ~ScopedTestSeed() { set_test_seed(std::nullopt); }
  ScopedTestSeed(const ScopedTestSeed&) = delete;
  ScopedTestSeed& operator=(const ScopedTestSeed&) = delete;
};

}  // namespace zantho::platform_random
