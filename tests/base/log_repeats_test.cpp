#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_repeats.hpp"

namespace zantho::logger {
namespace {

using std::chrono::milliseconds;
using Clock = RepeatFolder::Clock;

struct Offer {
  int64_t at_ms;
  Level level;
  std::string target;
  std::string message;
  // What is printed for it, as "LEVEL|target|message".
  std::vector<std::string> printed;
};

std::string text(const Record& r) {
  return std::string(level_name(r.level)) + "|" + r.target + "|" + r.message;
}

void play(const std::vector<Offer>& offers, const std::string& name) {
  RepeatFolder folder;
  const Clock::time_point start{};
  std::vector<Record> out;
  for (size_t i = 0; i < offers.size(); ++i) {
    const Offer& o = offers[i];
    folder.offer(o.level, o.target, o.message, start + milliseconds(o.at_ms), out);
    std::vector<std::string> printed;
    for (const Record& r : out) printed.push_back(text(r));
    EXPECT_EQ(printed, o.printed) << name << ", offer " << i;
  }
}

constexpr Level E = Level::Error, W = Level::Warn;
constexpr int64_t kWindowMs = std::chrono::duration_cast<milliseconds>(RepeatFolder::kWindow).count();

TEST(LogRepeats, RepeatsAreCountedAndSaidOnceTheWindowCloses) {
  const std::string missing = "Syscall NoSuchCall not found";
  const std::string ended = "thread 0 spent its budget";
  play({{0, E, "t", missing, {"ERROR|t|" + missing}},
        {1, E, "t", missing, {}},
        {2, W, "t", ended, {"WARN|t|" + ended}},
        {3, E, "t", missing, {}},  // lines taking turns are each folded
        {500, W, "t", ended, {}},
        {1500, E, "t", missing, {}},
        {kWindowMs + 1, E, "t", missing,
         {"ERROR|t|" + missing + " (repeated 3 more times in 1.5 s)", "ERROR|t|" + missing}},
        {kWindowMs + 2, W, "t", ended,
         {"WARN|t|" + ended + " (repeated 1 more time in 0.5 s)", "WARN|t|" + ended}}},
       "flood");
  // A record printed once and not repeated is printed again when it comes back
  // after its window, with nothing to say about it.
  play({{0, E, "t", "m", {"ERROR|t|m"}}, {kWindowMs, E, "t", "m", {"ERROR|t|m"}}}, "once");
  // The level, the target and the text all make the record.
  play({{0, E, "t", "m", {"ERROR|t|m"}},
        {1, W, "t", "m", {"WARN|t|m"}},
        {2, E, "u", "m", {"ERROR|u|m"}},
        {3, E, "t", "m2", {"ERROR|t|m2"}},
        {4, E, "t", "m", {}}},
       "distinct");
}

TEST(LogRepeats, TheLeastRecentlySeenRecordMakesRoomWithItsCount) {
  std::vector<Offer> offers;
  offers.push_back({0, E, "t", "first", {"ERROR|t|first"}});
  offers.push_back({1, E, "t", "first", {}});
  for (size_t i = 1; i < RepeatFolder::kWatched; ++i) {
    const std::string name = "other " + std::to_string(i);
    offers.push_back({int64_t(1 + i), W, "t", name, {"WARN|t|" + name}});
  }
  // The table is full: "first", seen least recently, goes with its count.
  offers.push_back({100, W, "t", "one more", {"ERROR|t|first (repeated 1 more time in 0.0 s)", "WARN|t|one more"}});
  play(offers, "full");
}

TEST(LogRepeats, FlushSaysTheCountsStillHeld) {
  RepeatFolder folder;
  std::vector<Record> out;
  const Clock::time_point start{};
  for (int i = 0; i < 4; ++i) folder.offer(E, "t", "a", start + milliseconds(i * 100), out);
  folder.offer(W, "t", "b", start, out);
  folder.flush(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(text(out[0]), "ERROR|t|a (repeated 3 more times in 0.3 s)");
  folder.flush(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace zantho::logger
