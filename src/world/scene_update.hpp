// The engine's one scene: advances text reveal, motions, snow and dissolves by
// the frame's time after every script pass.
#pragma once

#include <chrono>
#include <cstdint>

#include "world/scene.hpp"

namespace zantho {

// Whole milliseconds of a duration, rounded up: (µs + 999) / 1000.
uint64_t frame_ms_rounded_up(std::chrono::steady_clock::duration d);

class TesskaScene final : public Scene {
 public:
  void on_update(GameData& world) override;
  // Everything after the frame's milliseconds are known; skip makes every
  // motion jump to its end.
  static void advance_world(GameData& world, uint64_t ms, bool skip);
};

}  // namespace zantho
