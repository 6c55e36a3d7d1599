// The player's window and its input, seen through plain structs so that the
// player tool never includes SDL. The engine draws into the window through the
// HostSurface that names it (Kind::Window, native_window = the SDL window).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::platform {

// One input or window event, positions in window points (the view's units).
struct WindowEvent {
  enum class Kind : uint8_t { Quit, Resized, Touch, MouseButton, Wheel, Key };
  Kind kind = Kind::Quit;
  int32_t phase = 0;   // Touch, MouseButton: 0 began, 1 moved, 2 ended, 3 cancelled
  int32_t button = 0;  // MouseButton: 0 left, 1 right
  int32_t delta = 0;   // Wheel: steps, positive away from the user
  int32_t key = 0;     // Key: 0 Enter, 1 Esc, 2 up, 3 down, 4 left, 5 right (zantho_ios_key)
  double x = 0;
  double y = 0;
};

class PlayerWindow {
 public:
  // Fails (never exits) when SDL has no video device or the window cannot be made.
  static Result<std::unique_ptr<PlayerWindow>> open(const std::string& title, uint32_t width, uint32_t height);
  ~PlayerWindow();
  PlayerWindow(const PlayerWindow&) = delete;
  PlayerWindow& operator=(const PlayerWindow&) = delete;

  void* native() const { return window_; }
  // Drawable size in pixels, and the pixels per window point.
  uint32_t pixel_width() const;
  uint32_t pixel_height() const;
  double native_scale() const;
  // The refresh rate of the display the window is on, in Hz; 60 when the
  // display does not say.
  int refresh_rate() const;

  // Events waiting since the last call, in order.
  std::vector<WindowEvent> poll();

 private:
  PlayerWindow() = default;
  void* window_ = nullptr;
  bool video_started_ = false;
  bool left_down_ = false;
};

// Whether a display can be opened (SDL video initialises).
bool display_available();

}  // namespace zantho::platform
