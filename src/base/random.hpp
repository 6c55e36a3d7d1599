// Uniform random numbers for script randomness and effects: one generator per
// thread, seeded and periodically reseeded from the kernel's secure source.
#pragma once

#include <cstdint>
#include <optional>

namespace zantho::platform_random {

// Never fails and never blocks.
uint32_t next_u32();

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
