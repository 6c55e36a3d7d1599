/*
 * Turns view points into pixels by the native scale and fits the virtual screen into the surface
 * as a centred letterbox. It then maps pixels to virtual coordinates and back. Each handler stores
 * the mapped cursor before it passes on a key change or wheel step, so an event recorded for that
 * change carries the new position.
 */
#include "input/touch_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zantho {
namespace {

// Truncation toward zero, saturating at the i32 range (the value is finite).
int32_t to_i32(double v) {
  constexpr double lo = double(std::numeric_limits<int32_t>::min());
  constexpr double hi = double(std::numeric_limits<int32_t>::max());
  // Saturates before the cast, because converting a double outside the int32 range is undefined.
  if (v <= lo) return std::numeric_limits<int32_t>::min();
  if (v >= hi) return std::numeric_limits<int32_t>::max();
  return int32_t(std::trunc(v));
}

}  // namespace

Letterbox fit_letterbox(uint32_t surface_width, uint32_t surface_height, uint32_t virtual_width,
                        uint32_t virtual_height) {
  double sx = std::max<double>(surface_width, 1.0);
  double sy = std::max<double>(surface_height, 1.0);
  double vx = std::max<double>(virtual_width, 1.0);
  double vy = std::max<double>(virtual_height, 1.0);
  Letterbox box;
  // For a 1920x1080 surface and an 800x600 virtual screen, the scale is min(2.4, 1.8) = 1.8. The
  // picture is then 1440x1080 at offset 240 across and 0 down.
  box.scale = std::min(sx / vx, sy / vy);
  box.width = vx * box.scale;
  box.height = vy * box.scale;
  box.offset_x = (sx - box.width) * 0.5;
  box.offset_y = (sy - box.height) * 0.5;
  return box;
}

PixelPoint points_to_pixels(double x, double y, double native_scale) {
  double scale = std::isfinite(native_scale) ? std::max(native_scale, 0.5) : 0.5;
  return {x * scale, y * scale};
}

std::optional<VirtualCursor> points_to_virtual_cursor(double x, double y, double native_scale,
                                                      uint32_t surface_width, uint32_t surface_height,
                                                      uint32_t virtual_width, uint32_t virtual_height) {
  PixelPoint p = points_to_pixels(x, y, native_scale);
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  Letterbox box = fit_letterbox(surface_width, surface_height, virtual_width, virtual_height);
  VirtualCursor c;
  // The test is half-open, so a point on the picture's right or bottom edge counts as outside.
  c.inside = p.x >= box.offset_x && p.y >= box.offset_y && p.x < box.offset_x + box.width &&
             p.y < box.offset_y + box.height;
  // Continuing the example at native scale 2, point (200, 100) becomes pixel (400, 200), then
  // (160/1.8, 200/1.8), truncated to (88, 111). Truncation toward zero also maps a point just left
  // of the picture to x 0.
  c.x = to_i32((p.x - box.offset_x) / box.scale);
  c.y = to_i32((p.y - box.offset_y) / box.scale);
  if (c.inside) {
    // The clamp catches rounding that lands on the far edge, and the min with INT32_MAX keeps the
    // cast in range.
    int32_t max_x = int32_t(std::min<uint32_t>(std::max(virtual_width, 1u), uint32_t(INT32_MAX)) - 1);
    int32_t max_y = int32_t(std::min<uint32_t>(std::max(virtual_height, 1u), uint32_t(INT32_MAX)) - 1);
    c.x = std::clamp(c.x, 0, max_x);
    c.y = std::clamp(c.y, 0, max_y);
  }
  return c;
}

PixelPoint virtual_to_points(int32_t x, int32_t y, double native_scale, uint32_t surface_width,
                             uint32_t surface_height, uint32_t virtual_width, uint32_t virtual_height) {
  const Letterbox box = fit_letterbox(surface_width, surface_height, virtual_width, virtual_height);
  const PixelPoint unit = points_to_pixels(1.0, 1.0, native_scale);
  // Adding 0.5 aims at the pixel's centre, and dividing by the clamped native scale gives points.
  // Virtual x 88 gives (240 + 88.5 * 1.8) / 2 = 199.65, which maps back to 88.
  return {(box.offset_x + (double(x) + 0.5) * box.scale) / unit.x,
          (box.offset_y + (double(y) + 0.5) * box.scale) / unit.y};
}

void store_cursor(InputManager& input, const std::optional<VirtualCursor>& cursor) {
  if (!cursor) return;
  input.set_cursor(cursor->x, cursor->y);
  input.set_cursor_inside(cursor->inside);
}

void apply_button_phase(InputManager& input, uint8_t key, int32_t phase) {
  // A phase value outside the four named ones reaches default and changes no key.
  switch (static_cast<TouchPhase>(phase)) {
    case TouchPhase::Began: input.notify_mouse_down(key); break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: input.notify_mouse_up(key); break;
    case TouchPhase::Moved: break;
    default: break;
  }
}

void handle_touch(InputManager& input, const InputSurface& surface, int32_t phase, double x, double y) {
  // Unlike the right button and the wheel, a touch is passed on even while a built-in screen is
  // open.
  store_cursor(input, surface.to_virtual(x, y));
  apply_button_phase(input, InputManager::kLeftKey, phase);
}

void handle_right_button(InputManager& input, const InputSurface& surface, int32_t phase, double x, double y,
                         bool builtin_screen_open) {
  if (builtin_screen_open) return;
  store_cursor(input, surface.to_virtual(x, y));
  apply_button_phase(input, InputManager::kRightKey, phase);
}

void handle_wheel(InputManager& input, const InputSurface& surface, int32_t delta, double x, double y,
                  bool builtin_screen_open) {
  if (delta == 0 || builtin_screen_open) return;
  store_cursor(input, surface.to_virtual(x, y));
  input.add_wheel(delta);
}

}  // namespace zantho
