/*
 * Each Scope reads the installed clock once, at construction, so installing or removing a clock
 * mid-scope leaves that scope consistent. When it ends, it adds its elapsed ticks to
 * TOTALS[index].
 */
#include "base/perf.hpp"

#include <limits>

namespace zantho::perf {

std::atomic<ClockFn> CLOCK{nullptr};
std::array<std::atomic<uint32_t>, kTotalCount> TOTALS{};

void install_clock(ClockFn clock) { CLOCK.store(clock); }

void reset_totals() {
  for (auto& t : TOTALS) t.store(0);
}

Scope::Scope(size_t index) : index_(index), clock_(index < kTotalCount ? CLOCK.load() : nullptr) {
  if (clock_ != nullptr) start_ = clock_();
}

Scope::~Scope() {
  if (clock_ == nullptr) return;
  int64_t now = clock_();
  uint64_t elapsed = 0;
  // Subtracting as unsigned values avoids signed overflow.
  if (now > start_) elapsed = uint64_t(now) - uint64_t(start_);  // no signed overflow
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  TOTALS[index_].fetch_add(uint32_t(elapsed < kMax ? elapsed : kMax));
}

}  // namespace zantho::perf
