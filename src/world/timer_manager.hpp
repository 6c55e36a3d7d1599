// The 16 script timers that the frame loop advances.
#pragma once

#include <array>
#include <cstdint>

namespace zantho {

struct ScriptTimer {
  uint32_t elapsed = 0;
  uint32_t limit = 0;
  bool active = false;
};

struct TimerManager {
  static constexpr size_t kCount = 16;
  std::array<ScriptTimer, kCount> timers{};
  bool suspended = false;

  // Adds a frame's milliseconds to every active timer (saturating); a timer that
  // passes its limit stops there and becomes inactive.
  void advance(uint64_t frame_ms) {
    if (frame_ms == 0 || suspended) return;
    uint32_t d = frame_ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frame_ms);
    for (auto& t : timers) {
      if (!t.active) continue;
      uint64_t sum = uint64_t(t.elapsed) + d;
      t.elapsed = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
      if (t.elapsed > t.limit) {
        t.elapsed = t.limit;
        t.active = false;
      }
    }
  }
};

}  // namespace zantho
