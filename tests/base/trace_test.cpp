/*
 * Checks how tracing settings are read from text: flag tokens, on/off words and unsigned numbers
 * with a fallback, then a whole TraceConfig built from the ZANTHO_TRACE* environment variables,
 * which EnvGuard restores afterwards. It also covers the ring that keeps only the newest log
 * lines, and perf scopes that add clock ticks to the shared TOTALS table only while a clock is
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/log_ring.hpp"
#include "base/perf.hpp"
#include "base/trace.hpp"

namespace zantho {
namespace {

using std::optional;
using std::string_view;

TEST(TraceFlags, TokensFromTheTable) {
  struct Case {
    optional<string_view> value;
    uint8_t flags;
  };
  // From these cases vm is 1, syscall or sc is 2, prim is 4, prim_tree or Tree is 8, motion is 16
  // and render is 32, with "all" at 63. Case is ignored; whitespace including U+00A0, commas and
  // semicolons separate tokens; an unknown token such as "verbose" or "vm-prim" adds nothing. So
  // "VM, Tree;render" gives 1 + 8 + 32 = 41.
  const Case cases[] = {
      {"VM, Tree;render", 1 + 8 + 32},
      {"vm all", 63},
      {"verbose", 0},
      {std::nullopt, 0},
      {"", 0},
      {"sc\tprim_tree\nMOTION", 2 + 8 + 16},
      {"syscall,,;;prim", 2 + 4},
      {"  render  ", 32},
      {"vm\xC2\xA0prim", 1 + 4},  // no-break space separates too
      {"vmprim", 0},
      {"vm-prim", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace::parse_flags(c.value), c.flags) << (c.value ? std::string(*c.value) : "<unset>");
  }
}

TEST(TraceFlags, Booleans) {
  struct Case {
    optional<string_view> value;
    bool on;
  };
  // Unset, empty or blank text is false, and so are "off", "no", "0" and "false" in any case and
  // with spaces around them. Any other text is true, even "00" or "2".
  const Case cases[] = {
      {"Off", false}, {"OFF", false}, {" no ", false}, {"0", false}, {"false", false}, {"", false},
      {"  ", false},  {std::nullopt, false}, {"yes", true}, {"2", true}, {"on", true}, {"00", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace::parse_bool(c.value), c.on) << (c.value ? std::string(*c.value) : "<unset>");
  }
}

TEST(TraceFlags, Numbers) {
  struct Case {
    optional<string_view> value;
    uint64_t result;
  };
  // Surrounding spaces are trimmed and one leading '+' is allowed. Everything else gives the
  // fallback, 30 here: any '-', an exponent, an inner space, a lone sign, empty or unset text, and
  // values past 18446744073709551615.
  const Case cases[] = {
      {" 15 ", 15},
      {"+7", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 30},
      {"99999999999999999999999", 30},
      {"-1", 30},
      {"-0", 30},
      {"1e3", 30},
      {"+", 30},
      {"-", 30},
      {"", 30},
      {"++1", 30},
      {"1 2", 30},
      {std::nullopt, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trace::parse_u64(c.value, 30), c.result) << (c.value ? std::string(*c.value) : "<unset>");
    EXPECT_EQ(trace::parse_usize(c.value, 30), size_t(c.result));
  }
}

// Sets environment variables for one test and restores them after.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // Each call saves the value it replaces, even when the same name was already set earlier in
    // the test.
    saved_.push_back({name, old ? optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Restoring newest first means a name set twice ends with the value saved by its first set,
    // which is the value from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, optional<std::string>>> saved_;
};

TEST(TraceConfig, BuiltFromTheEnvironment) {
  EnvGuard env;
  // Clearing every variable first keeps the defaults below independent of the environment the test
  // runs in.
  for (const char* name : {"ZANTHO_TRACE", "ZANTHO_TRACE_VM", "ZANTHO_TRACE_SYSCALL", "ZANTHO_TRACE_PRIM",
                           "ZANTHO_TRACE_PRIM_TREE", "ZANTHO_TRACE_MOTION", "ZANTHO_TRACE_RENDER",
                           "ZANTHO_TRACE_PRIM_TREE_EVERY", "ZANTHO_TRACE_MOTION_EVERY",
                           "ZANTHO_TRACE_PRIM_TREE_MAX_NODES", "ZANTHO_TRACE_PRIM_TREE_MAX_DEPTH",
                           "ZANTHO_TRACE_MOTION_MAX"})
    env.set(name, nullptr);

  TraceConfig defaults = trace::build_config();
  EXPECT_EQ(defaults.flags, 0);
  EXPECT_EQ(defaults.prim_tree_every, 60u);
  EXPECT_EQ(defaults.motion_every, 30u);
  EXPECT_EQ(defaults.prim_tree_max_nodes, 256u);
  EXPECT_EQ(defaults.prim_tree_max_depth, 32u);
  EXPECT_EQ(defaults.motion_max, 16u);

  // As the checks below show, "0" is kept as a real interval and " 15 " is trimmed to 15. "1e3"
  // and the non-UTF-8 byte fall back to their defaults. "Off" keeps render out of the flags, and
  // "yes" adds motion.
  env.set("ZANTHO_TRACE", "vm");
  env.set("ZANTHO_TRACE_MOTION", "yes");
  env.set("ZANTHO_TRACE_RENDER", "Off");
  env.set("ZANTHO_TRACE_PRIM_TREE_EVERY", "0");
  env.set("ZANTHO_TRACE_MOTION_EVERY", " 15 ");
  env.set("ZANTHO_TRACE_PRIM_TREE_MAX_NODES", "1e3");
  env.set("ZANTHO_TRACE_MOTION_MAX", "\xFF");  // not UTF-8: the default
  TraceConfig c = trace::build_config();
  EXPECT_EQ(c.flags, trace::kVm | trace::kMotion);
  EXPECT_EQ(c.prim_tree_every, 0u);
  EXPECT_EQ(c.motion_every, 15u);
  EXPECT_EQ(c.prim_tree_max_nodes, 256u);
  EXPECT_EQ(c.motion_max, 16u);

  env.set("ZANTHO_TRACE", "render \xFF");  // not UTF-8: no flags from it
  // The whole ZANTHO_TRACE value is rejected, so its render token does not count and only kMotion
  // from ZANTHO_TRACE_MOTION remains.
  EXPECT_EQ(trace::build_config().flags, trace::kMotion);
}

TEST(LogRing, KeepsTheNewestLinesUpToItsCapacity) {
  debug_ui::LogRing small(3);
  // A requested capacity of 3 is raised to kMinCapacity.
  EXPECT_EQ(small.capacity(), debug_ui::LogRing::kMinCapacity);
  debug_ui::LogRing ring(64);
  for (int i = 0; i < 70; ++i) ring.push("line " + std::to_string(i));
  auto lines = ring.snapshot();
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines.front(), "line 6");
  EXPECT_EQ(lines.back(), "line 69");
  ring.clear();
  EXPECT_EQ(ring.size(), 0u);
  // LOG_RING returns the same pointer on every call, so all callers share one ring.
  EXPECT_EQ(debug_ui::LOG_RING(), debug_ui::LOG_RING());
  EXPECT_EQ(debug_ui::LOG_RING()->capacity(), debug_ui::kLogRingCapacity);
}

int64_t g_fake_now = 0;
int64_t fake_clock() { return g_fake_now; }

TEST(Perf, ScopesAddElapsedTicksOnlyWithAClock) {
  perf::reset_totals();
  { perf::Scope inert(3); }
  EXPECT_EQ(perf::TOTALS[3].load(), 0u);

  perf::install_clock(&fake_clock);
  g_fake_now = 100;
  {
    perf::Scope s(3);
    g_fake_now = 130;
  }
  EXPECT_EQ(perf::TOTALS[3].load(), 30u);
  {
    // A clock that goes backwards adds 0 rather than a wrapped difference.
    perf::Scope backwards(4);
    g_fake_now = 10;
  }
  EXPECT_EQ(perf::TOTALS[4].load(), 0u);
  {
    perf::Scope huge(5);
    // An elapsed time of 2^40 ticks saturates at 4294967295, the largest u32.
    g_fake_now = 10 + (int64_t{1} << 40);
  }
  EXPECT_EQ(perf::TOTALS[5].load(), 4294967295u);
  { perf::Scope out_of_table(perf::kTotalCount); }  // inert, no out-of-bounds write
  // Removing the clock and zeroing the totals keeps this state out of later tests in the same
  // process.
  perf::install_clock(nullptr);
  perf::reset_totals();
}

}  // namespace
}  // namespace zantho
