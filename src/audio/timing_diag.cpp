#include "audio/timing_diag.hpp"

#include "base/logger.hpp"
#include "base/perf.hpp"

namespace zantho::audio_player {
namespace {
constexpr const char* kPerfTarget = "zantho::perf";
}

bool timing_diag_enabled() {
  return perf::CLOCK.load() != nullptr && logger::enabled(logger::Level::Info, kPerfTarget);
}

void timing_diag(std::string_view message) {
  // Read the clock once: it may be removed between the check and the call.
  const perf::ClockFn clock = perf::CLOCK.load();
  if (clock == nullptr || !logger::enabled(logger::Level::Info, kPerfTarget)) return;
  logger::write(logger::Level::Info, kPerfTarget, fmt::format("[diag t={}us] {}", clock(), message));
}

}  // namespace zantho::audio_player
