// Lip motions: a primitive's picture cycled through four steps while a music
// channel plays, for talking mouths.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "visual/prim.hpp"

namespace zantho {

struct LipStep {
  int32_t picture = 0;
  int32_t ms = 0;
  bool operator==(const LipStep&) const = default;
};

struct LipMotion {
  std::array<LipStep, 4> steps{};
  int32_t channel = 0;
  uint32_t elapsed = 0;
  int16_t prim_id = -1;  // -1: free
  uint8_t state = 0;     // 0 free, 1 registered and stopped, 2 running
  uint8_t step = 0;
  bool playing = false;
};

inline constexpr size_t kLipSlots = 4;
// The delta that puts every lip slot back on its first picture (a skipping frame
// has the top bit set too).
inline constexpr uint32_t kLipResetDelta = 0xFFFFFFFFu;

class LipMotionContainer {
 public:
  std::array<LipMotion, kLipSlots> slots{};

  // Registers (stopped) the primitive's four steps: pictures 0, 1, 1, 2, where a
  // picture 2 of 0 or less means picture 0. Beyond four primitives nothing happens.
  void set_motion(int16_t prim_id, int32_t channel, int32_t picture0, int32_t ms0, int32_t picture1, int32_t ms1,
                  int32_t picture2, int32_t ms2);
  // Frees every slot of the primitive.
  void clear(int16_t prim_id);
  LipMotion* find(int16_t prim_id);
  // playing[n] is whether music channel n plays.
  void tick(PrimManager& prims, std::span<const bool> playing, uint32_t delta_ms, bool paused);
};

}  // namespace zantho
