// Optional phase timers. With no clock installed (the default) every Scope is inert;
// a profiling build installs CLOCK and reads TOTALS.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zantho::perf {

// Returns a monotonic tick count; the unit is the installer's choice.
using ClockFn = int64_t (*)();

inline constexpr size_t kTotalCount = 35;

extern std::atomic<ClockFn> CLOCK;
extern std::array<std::atomic<uint32_t>, kTotalCount> TOTALS;

void install_clock(ClockFn clock);  // nullptr removes it
void reset_totals();

// Adds the ticks between its construction and destruction to TOTALS[index]
// (saturated to u32, a clock going backwards counting 0). An index past the
// table makes the scope inert.
class Scope {
 public:
  explicit Scope(size_t index);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  size_t index_;
  ClockFn clock_;
  int64_t start_ = 0;
};

}  // namespace zantho::perf
