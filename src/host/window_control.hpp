// What the engine asks of the window it plays in on behalf of the script: the
// cursor's visibility, a cursor warp and the window mode. Positions are in the
// window's points (the units of the touches the host passes in), already mapped
// from the game's coordinates. A host without a window gives none.
#pragma once

#include <cstdint>

namespace zantho {

class WindowControl {
 public:
  enum class Mode : uint8_t { Windowed, FullScreen };

  virtual ~WindowControl() = default;
  virtual void show_cursor(bool shown) = 0;
  virtual void warp_cursor(double x, double y) = 0;
  virtual void set_mode(Mode mode) = 0;
};

}  // namespace zantho
