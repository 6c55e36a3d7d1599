// Timed input for headless runs: each line names a frame and what happens at it.
//
//   # comment
//   <frame> touch began|moved|ended|cancelled <x> <y>
//   <frame> click <x> <y>            (began at the frame, ended at the next)
//   <frame> right began|ended <x> <y>
//   <frame> wheel <delta> <x> <y>
//
// Coordinates are in view points, as the launcher would pass them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::player {

struct InputEvent {
  enum class Kind : uint8_t { Touch, RightButton, Wheel };
  uint64_t frame = 0;
  Kind kind = Kind::Touch;
  int32_t phase = 0;  // 0 began, 1 moved, 2 ended, 3 cancelled
  int32_t delta = 0;  // wheel steps
  double x = 0;
  double y = 0;
};

// Events sorted by frame (stable for one frame).
Result<std::vector<InputEvent>> parse_input_script(const std::string& text);

}  // namespace zantho::player
