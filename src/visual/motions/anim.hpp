// Sprite animations: a primitive's linked sprt switched through timed steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "visual/prim.hpp"
#include "base/result.hpp"

namespace zantho {

enum class SpriteAnimMode : uint8_t { Loop = 0, Once = 1 };

struct SpriteAnimStep {
  uint32_t ms = 0;
  uint16_t sprt = 0;
  bool operator==(const SpriteAnimStep&) const = default;
};

struct SpriteAnim {
  std::vector<SpriteAnimStep> steps;
  uint64_t cursor = 0;
  uint32_t prim_id = 0;
  uint32_t time_left = 0;
  SpriteAnimMode mode = SpriteAnimMode::Loop;
  bool running = false;
};

class SpriteAnimContainer {
 public:
  std::vector<SpriteAnim> anims;

  // Starts a fresh animation of one step (mode 1 loops, anything else plays once),
  // replacing every animation of the primitive. A prim id of 0xFFFFFFFF does nothing.
  Status set_motion(uint32_t prim_id, int32_t sprt, int32_t ms, int32_t mode);
  // Adds a step to the primitive's first running animation.
  Status append_motion(uint32_t prim_id, int32_t sprt, int32_t ms);
  void update(PrimManager& prims, int32_t delta_ms);
  void remove(uint32_t prim_id);
  bool test(uint32_t prim_id) const;
  uint64_t running_count() const;
  std::string debug_dump(uint64_t max_entries) const;
};

}  // namespace zantho
