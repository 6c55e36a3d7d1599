// Maps touches, mouse buttons and wheel steps from view points onto the virtual
// screen, which is letterboxed (scaled to fit, centred) on the drawing surface.
#pragma once

#include <cstdint>
#include <optional>

#include "subsystem/resources/input_manager.hpp"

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

// Touch phases of the launcher.
enum class TouchPhase : int32_t { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

// Stores a mapped point (cursor, then the inside flag); nullopt leaves both alone.
void store_cursor(InputManager& input, const std::optional<VirtualCursor>& cursor);

// Key down on Began, key up on Ended and Cancelled, nothing for other phases.
void apply_button_phase(InputManager& input, uint8_t key, int32_t phase);

}  // namespace zantho
