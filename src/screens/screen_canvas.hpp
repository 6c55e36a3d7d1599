// The CPU picture a built-in screen draws: RGBA8 the size of the drawing
// surface, laid out in virtual pixels that are scaled by the letterbox factor
// and offset into the fitted area.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/font.hpp"

namespace zantho::screens {

using Rgba = std::array<uint8_t, 4>;

struct VirtualPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const VirtualPoint&) const = default;
};

// A window pixel on the virtual screen, or nothing in the letterbox bars.
// Every size counts as at least 1.
std::optional<VirtualPoint> map_window_to_virtual(double window_width, double window_height, double virtual_width,
                                                  double virtual_height, double x, double y);

// A rectangle in virtual pixels.
struct VRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

// A rectangle in surface pixels.
struct SRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  bool operator==(const SRect&) const = default;
};

class Canvas {
 public:
  // An all-transparent picture of surface w x h (each at least 1) for a virtual W x H.
  Canvas(uint32_t surface_width, uint32_t surface_height, uint32_t virtual_width, uint32_t virtual_height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  float scale() const { return scale_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  std::vector<uint8_t> take_pixels() { return std::move(pixels_); }
  Rgba pixel(uint32_t x, uint32_t y) const;

  // Where a virtual rectangle lands: rounded half away from zero, sizes at least 1.
  SRect to_surface(const VRect& r) const;
  // The fitted picture area.
  SRect fitted_area() const;

  void fill(const SRect& r, Rgba color);
  void fill(const VRect& r, Rgba color) { fill(to_surface(r), color); }
  // One surface pixel on the four inner edges.
  void border(const VRect& r, Rgba color);

  // Text of `size` virtual pixels in a box, clipped at the first character that
  // would end beyond it; colour alpha is ignored.
  void draw_text_left(const Font* font, std::string_view text, float size, const VRect& box, Rgba color);
  void draw_text_centered(const Font* font, std::string_view text, float size, const VRect& box, Rgba color);

 private:
  void draw_text(const Font* font, std::string_view text, float size, const VRect& box, Rgba color, bool centred);
  void blend_glyph(const GlyphMetrics& g, int32_t pen_x, int32_t baseline, Rgba color);

  uint32_t width_;
  uint32_t height_;
  float scale_;
  float offset_x_;
  float offset_y_;
  uint32_t virtual_width_;
  uint32_t virtual_height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace zantho::screens
