#include "base/random.hpp"

#include <sys/random.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace zantho::platform_random {
namespace {

// Outputs between two reseeds from the kernel.
constexpr uint32_t kReseedInterval = 1u << 16;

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

// xoshiro256**: fast, 256 bits of state, good enough statistics for games.
class Generator {
 public:
  uint32_t next() {
    uint64_t generation = test_seed().generation.load(std::memory_order_acquire);
    if (generation != generation_) {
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
    } else if (!fixed_ && used_ >= kReseedInterval) {
      reseed_from_kernel();
    }
    ++used_;
    return uint32_t(step() >> 32);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t step() {
    uint64_t result = rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  void seed_from(uint64_t seed) {
    for (auto& word : s_) word = splitmix64(seed);
    used_ = 0;
  }

  void reseed_from_kernel() {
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

  std::array<uint64_t, 4> s_{};
  uint32_t used_ = 0;
  // Differs from every real generation, so the first call always seeds.
  uint64_t generation_ = ~uint64_t{0};
  bool fixed_ = false;
};

}  // namespace

uint32_t next_u32() {
  thread_local Generator generator;
  return generator.next();
}

void set_test_seed(std::optional<uint64_t> seed) {
  TestSeed& s = test_seed();
  std::lock_guard lock(s.mutex);
  s.seed = seed;
  s.generation.fetch_add(1, std::memory_order_release);
}

}  // namespace zantho::platform_random
