/*
 * Adapts an SDL window that the host owns to the WindowControl interface. The factory casts the
 * host's untyped window pointer, and each request becomes a single SDL call on that window.
 */
#include "platform/sdl/window_control.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace zantho::platform {
namespace {

// A window coordinate SDL can take; a point that is not finite goes to 0.
int to_window_coordinate(double v) {
  // Example: NaN or infinity gives 0, and 2.5e9 is clamped to 1000000 before rounding, so the
  // result of lround always fits an int.
  if (!std::isfinite(v)) return 0;
  return int(std::lround(std::clamp(v, -1e6, 1e6)));
}

class SdlWindowControl final : public WindowControl {
 public:
  explicit SdlWindowControl(SDL_Window* window) : window_(window) {}

  void show_cursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
  void warp_cursor(double x, double y) override {
    SDL_WarpMouseInWindow(window_, to_window_coordinate(x), to_window_coordinate(y));
  }
  void set_mode(Mode mode) override {
    // Any mode other than FullScreen puts the window back in windowed mode.
    SDL_SetWindowFullscreen(window_, mode == Mode::FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

 private:
  SDL_Window* window_;
};

}  // namespace

std::shared_ptr<WindowControl> sdl_window_control(void* native_window) {
  return std::make_shared<SdlWindowControl>(static_cast<SDL_Window*>(native_window));
}

}  // namespace zantho::platform
