#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "base/random.hpp"
#include "base/wall_time.hpp"

namespace zantho {
namespace {

std::vector<uint32_t> draw(size_t n) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(platform_random::next_u32());
  return out;
}

TEST(PlatformRandom, InjectedSeedRepeatsOnEveryThread) {
  std::vector<uint32_t> first, again, other_thread, other_seed;
  {
    platform_random::ScopedTestSeed seed(42);
    first = draw(100000);  // runs past the reseed interval: no reseed while seeded
  }
  {
    platform_random::ScopedTestSeed seed(42);
    again = draw(100000);
    std::thread([&] { other_thread = draw(100000); }).join();
  }
  {
    platform_random::ScopedTestSeed seed(43);
    other_seed = draw(100);
  }
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, other_thread);
  EXPECT_NE(std::vector<uint32_t>(first.begin(), first.begin() + 100), other_seed);
}

TEST(PlatformRandom, SecureSeedingSpreadsValues) {
  auto a = draw(1000);
  std::set<uint32_t> distinct(a.begin(), a.end());
  EXPECT_GT(distinct.size(), 990u);
  // Both halves of the range and both parities show up.
  size_t high = 0, odd = 0;
  for (uint32_t v : a) {
    high += v >> 31;
    odd += v & 1;
  }
  EXPECT_GT(high, 400u);
  EXPECT_LT(high, 600u);
  EXPECT_GT(odd, 400u);
  EXPECT_LT(odd, 600u);
  // Two threads without a test seed do not share a sequence.
  std::vector<uint32_t> b;
  std::thread([&] { b = draw(8); }).join();
  EXPECT_NE(std::vector<uint32_t>(a.begin(), a.begin() + 8), b);
}

TEST(LocalWallTime, BreaksDownLocalTime) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  auto t = utils::file::local_wall_time_at(when);
  EXPECT_EQ(t, (utils::file::LocalWallTime{2024, 3, 5, 2, 14, 7}));  // a Tuesday
  auto bytes = t.to_bytes();
  EXPECT_EQ(bytes, (std::array<uint8_t, 7>{0xE8, 0x07, 3, 5, 2, 14, 7}));
  EXPECT_EQ(utils::file::LocalWallTime::from_bytes(bytes), t);

  auto now = utils::file::local_wall_time();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LE(now.weekday, 6);
}

TEST(LocalWallTime, YearsClampToTheRecordAndImpossibleInstantsGiveZeros) {
  // About the year 70000: the u16 year holds 65535.
  auto far = utils::file::local_wall_time_at(std::time_t{2147000000000});
  EXPECT_EQ(far.year, 65535);
  // localtime_r cannot represent a year beyond int; the record stays all zero.
  auto t = utils::file::local_wall_time_at(std::numeric_limits<std::time_t>::max());
  EXPECT_EQ(t, utils::file::LocalWallTime{});
}

}  // namespace
}  // namespace zantho
