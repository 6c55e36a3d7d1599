#include "base/random.hpp"

#include <sys/random.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace zantho::platform_random {
namespace {

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The test seed, shared by all threads; a generation count tells each thread's
// generator that it changed without taking the lock on every call.
struct TestSeed {
  std::mutex mutex;
  std::optional<uint64_t> seed;
  std::atomic<uint64_t> generation{0};
};

TestSeed& test_seed() {
  static TestSeed s;
  return s;
}

}  // namespace

void Generator::sync() {
  const uint64_t generation = test_seed().generation.load(std::memory_order_acquire);
  if (generation == generation_) return;
  generation_ = generation;
  std::optional<uint64_t> seed;
  {
    std::lock_guard lock(test_seed().mutex);
    seed = test_seed().seed;
  }
  fixed_ = seed.has_value();
  if (fixed_) {
    seed_from(*seed);
  } else {
    reseed_from_kernel();
  }
}

void Generator::fill(uint32_t* out, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (!fixed_ && used_ >= kReseedInterval) reseed_from_kernel();
    size_t run = n - i;
    if (!fixed_) run = std::min<size_t>(run, kReseedInterval - used_);
    // The state in locals: the loop is then a chain of register operations.
    uint64_t s0 = s_[0], s1 = s_[1], s2 = s_[2], s3 = s_[3];
    for (size_t j = 0; j < run; ++j) {
      out[i + j] = uint32_t((rotl(s1 * 5, 7) * 9) >> 32);
      const uint64_t t = s1 << 17;
      s2 ^= s0;
      s3 ^= s1;
      s1 ^= s2;
      s0 ^= s3;
      s2 ^= t;
      s3 = rotl(s3, 45);
    }
    s_ = {s0, s1, s2, s3};
    used_ += static_cast<uint32_t>(run);
    i += run;
  }
}

void Generator::seed_from(uint64_t seed) {
  for (auto& word : s_) word = splitmix64(seed);
  used_ = 0;
}

void Generator::reseed_from_kernel() {
  std::array<uint64_t, 4> fresh{};
  auto* bytes = reinterpret_cast<unsigned char*>(fresh.data());
  size_t got = 0;
  while (got < sizeof fresh) {
    // GRND_NONBLOCK: before the pool is ready, fall back below instead of waiting.
    ssize_t n = getrandom(bytes + got, sizeof fresh - got, GRND_NONBLOCK);
    if (n > 0) {
      got += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got < sizeof fresh) {
    // No kernel source: stir the clock and this object's address into the old state.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t mix = uint64_t(ts.tv_sec) * 1000000007ull ^ uint64_t(ts.tv_nsec) ^
                   uint64_t(reinterpret_cast<uintptr_t>(this)) ^ step();
    for (auto& word : fresh) word ^= splitmix64(mix);
  }
  for (size_t i = 0; i < 4; ++i) s_[i] ^= fresh[i];
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;  // the all-zero state is a fixed point
  used_ = 0;
}

Generator& this_thread_generator() {
  thread_local Generator generator;
  generator.sync();
  return generator;
}

uint32_t next_u32() { return this_thread_generator().next(); }

void set_test_seed(std::optional<uint64_t> seed) {
  TestSeed& s = test_seed();
  std::lock_guard lock(s.mutex);
  s.seed = seed;
  s.generation.fetch_add(1, std::memory_order_release);
}

}  // namespace zantho::platform_random
