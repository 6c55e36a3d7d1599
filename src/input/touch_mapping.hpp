// Maps touches, mouse buttons and wheel steps from view points onto the virtual
// screen, which is letterboxed (scaled to fit, centred) on the drawing surface.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input_manager.hpp"

namespace zantho {

// The fitted picture on the surface: scale k, size d and offset o, in pixels.
struct Letterbox {
  double scale = 1.0;
  double width = 0.0;
  double height = 0.0;
  double offset_x = 0.0;
  double offset_y = 0.0;
};

// Zero sizes count as 1, so the scale is always finite and positive.
Letterbox fit_letterbox(uint32_t surface_width, uint32_t surface_height, uint32_t virtual_width,
                        uint32_t virtual_height);

struct PixelPoint {
  double x = 0.0;
  double y = 0.0;
};

// Points times the native scale (at least 0.5; a non-finite scale counts as 0.5).
PixelPoint points_to_pixels(double x, double y, double native_scale);

struct VirtualCursor {
  int32_t x = 0;
  int32_t y = 0;
  bool inside = false;

  bool operator==(const VirtualCursor&) const = default;
};

// The cursor for a point in view points. Inside the picture it is clamped to the
// virtual screen; outside it may be negative or beyond it. A NaN or infinite
// coordinate names no place: nullopt, and the cursor should stay where it was.
std::optional<VirtualCursor> points_to_virtual_cursor(double x, double y, double native_scale,
                                                      uint32_t surface_width, uint32_t surface_height,
                                                      uint32_t virtual_width, uint32_t virtual_height);

// The view point at the centre of a virtual pixel: where a cursor warp to it goes.
PixelPoint virtual_to_points(int32_t x, int32_t y, double native_scale, uint32_t surface_width,
                             uint32_t surface_height, uint32_t virtual_width, uint32_t virtual_height);

// What the mapping needs to know about the screen: the native scale start-up
// stored, the drawing surface in pixels and the game's virtual size.
struct InputSurface {
  double native_scale = 1.0;
  uint32_t surface_width = 1;
  uint32_t surface_height = 1;
  uint32_t virtual_width = 1;
  uint32_t virtual_height = 1;

  PixelPoint to_pixels(double x, double y) const { return points_to_pixels(x, y, native_scale); }
  std::optional<VirtualCursor> to_virtual(double x, double y) const {
    return points_to_virtual_cursor(x, y, native_scale, surface_width, surface_height, virtual_width,
                                    virtual_height);
  }
  PixelPoint to_points(int32_t x, int32_t y) const {
    return virtual_to_points(x, y, native_scale, surface_width, surface_height, virtual_width, virtual_height);
  }
};

// Touch phases of the launcher.
enum class TouchPhase : int32_t { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

// Stores a mapped point (cursor, then the inside flag); nullopt leaves both alone.
void store_cursor(InputManager& input, const std::optional<VirtualCursor>& cursor);

// Key down on Began, key up on Ended and Cancelled, nothing for other phases.
void apply_button_phase(InputManager& input, uint8_t key, int32_t phase);

// The input side of the host's pointer entry points, once the built-in screens
// have had their turn: a touch (or button 0) is the left key, button 1 the right
// key; a wheel step of 0 does nothing. While a built-in screen is open the right
// button and the wheel are ignored.
void handle_touch(InputManager& input, const InputSurface& surface, int32_t phase, double x, double y);
void handle_right_button(InputManager& input, const InputSurface& surface, int32_t phase, double x, double y,
                         bool builtin_screen_open);
void handle_wheel(InputManager& input, const InputSurface& surface, int32_t delta, double x, double y,
                  bool builtin_screen_open);

}  // namespace zantho
