/*
 * Maps points between window, virtual and surface pixels with one letterbox rule, and draws on a
 * CPU RGBA8 canvas. The constructor computes the scale and offsets once. Drawing in virtual
 * rectangles goes through to_surface, and fill clips the result to the surface. Text is decoded
 * from UTF-8, measured with the Font and blended by glyph coverage. map_window_to_virtual runs the
 * same fit in reverse to place touches.
 */
#include "screens/screen_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace zantho::screens {

// Example: a 1280x720 window and a 640x480 virtual screen give s = 1.5, a fitted area of 960x720
// and ox = 160. The point (100, 50) is in the bar and gives nothing. The point (400, 300) maps to
// (160, 200). The clamp keeps the right and bottom edges inside when floating-point rounding lands
// exactly on vw or vh.
std::optional<VirtualPoint> map_window_to_virtual(double ww, double wh, double vw, double vh, double x, double y) {
  ww = std::max(ww, 1.0), wh = std::max(wh, 1.0), vw = std::max(vw, 1.0), vh = std::max(vh, 1.0);
  const double s = std::min(ww / vw, wh / vh);
  const double fw = s * vw, fh = s * vh;
  const double ox = (ww - fw) / 2, oy = (wh - fh) / 2;
  if (!(x >= ox && x < ox + fw && y >= oy && y < oy + fh)) return std::nullopt;
  const double cx = std::clamp(std::trunc((x - ox) / s), 0.0, vw - 1);
  const double cy = std::clamp(std::trunc((y - oy) / s), 0.0, vh - 1);
  return VirtualPoint{static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
}

// The pixels start at zero, which is transparent black.
Canvas::Canvas(uint32_t sw, uint32_t sh, uint32_t vw, uint32_t vh)
    : width_(std::max(sw, 1u)),
      height_(std::max(sh, 1u)),
      virtual_width_(std::max(vw, 1u)),
      virtual_height_(std::max(vh, 1u)),
      pixels_(size_t{width_} * height_ * 4, 0) {
  const float fw = float(width_), fh = float(height_), fvw = float(virtual_width_), fvh = float(virtual_height_);
  scale_ = std::min(fw / fvw, fh / fvh);
  offset_x_ = (fw - scale_ * fvw) / 2;
  offset_y_ = (fh - scale_ * fvh) / 2;
}

// There is no bounds check here; x and y must be below width() and height().
Rgba Canvas::pixel(uint32_t x, uint32_t y) const {
  const size_t i = (size_t{y} * width_ + x) * 4;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

// Sizes of at least 1 keep thin lines visible at small scales. Example: at scale 1.5 with offset_x
// 160, VRect{24, 18, 592, 444} becomes SRect{196, 27, 888, 666}.
SRect Canvas::to_surface(const VRect& r) const {
  auto nearest = [](float v) { return static_cast<int32_t>(std::round(v)); };
  return SRect{nearest(offset_x_ + scale_ * float(r.x)), nearest(offset_y_ + scale_ * float(r.y)),
               std::max(nearest(scale_ * float(r.w)), 1), std::max(nearest(scale_ * float(r.h)), 1)};
}

SRect Canvas::fitted_area() const {
  return to_surface(VRect{0, 0, int32_t(virtual_width_), int32_t(virtual_height_)});
}

// The edges are computed in 64 bits, so x+w cannot overflow, and a negative size fills nothing.
// The pixels are overwritten rather than blended, so a translucent colour replaces the alpha that
// was there.
void Canvas::fill(const SRect& r, Rgba color) {
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{r.x} + r.w, width_), y1 = std::min<int64_t>(int64_t{r.y} + r.h, height_);
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) std::copy(color.begin(), color.end(), pixels_.begin() + (y * width_ + x) * 4);
}

// The strips are one surface pixel wide, so the border stays one pixel thick at any scale.
void Canvas::border(const VRect& v, Rgba color) {
  const SRect r = to_surface(v);
  fill(SRect{r.x, r.y, r.w, 1}, color);
  fill(SRect{r.x, r.y + r.h - 1, r.w, 1}, color);
  fill(SRect{r.x, r.y, 1, r.h}, color);
  fill(SRect{r.x + r.w - 1, r.y, 1, r.h}, color);
}

void Canvas::draw_text_left(const Font* font, std::string_view text, float size, const VRect& box, Rgba color) {
  draw_text(font, text, size, box, color, false);
}

void Canvas::draw_text_centered(const Font* font, std::string_view text, float size, const VRect& box, Rgba color) {
  draw_text(font, text, size, box, color, true);
}

// The baseline is the box top, plus the ascent scaled to the pixel size, plus half the slack
// between the box height and the pixel size. Example: size 12 at scale 1.5 gives px 18, and a box
// 24 high gives a slack of (24-18)/2 = 3. Centring uses the width of only the glyphs that were
// kept.
void Canvas::draw_text(const Font* font, std::string_view text, float size, const VRect& vbox, Rgba color,
                       bool centred) {
  if (!font || text.empty()) return;
  const SRect box = to_surface(vbox);
  const float px = std::max(size * scale_, 1.0f);
  // Whole characters that fit the box, each advancing by its rounded-up width.
  std::vector<GlyphMetrics> glyphs;
  std::vector<int32_t> advances;
  int32_t text_width = 0;
  for (char32_t c : utf8::decode(text)) {
    GlyphMetrics g = Font::glyph_metrics_internal(*font, c, true, px);
    const auto advance = static_cast<int32_t>(std::ceil(g.advance));
    // Measuring stops at the first character that does not fit, even if a later one is narrower.
    if (text_width + advance > box.w) break;
    text_width += advance;
    advances.push_back(advance);
    glyphs.push_back(std::move(g));
  }
  const double ascent = font->ascent(), line = font->line_units();
  const auto baseline = static_cast<int32_t>(box.y + std::ceil(double(px) * ascent / line) +
                                             std::max(box.h - static_cast<int32_t>(std::ceil(px)), 0) / 2);
  int32_t pen = box.x + (centred ? std::max(box.w - text_width, 0) / 2 : 0);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    blend_glyph(glyphs[i], pen, baseline, color);
    pen += advances[i];
  }
}

// A glyph whose coverage holds fewer than width*height bytes is skipped. The glyph's top row is at
// baseline - (bottom + height), and rows and columns outside the surface are skipped one by one.
void Canvas::blend_glyph(const GlyphMetrics& g, int32_t pen_x, int32_t baseline, Rgba color) {
  if (g.coverage.size() < g.width * g.height) return;
  const int64_t x0 = int64_t{pen_x} + g.left;
  const int64_t y0 = int64_t{baseline} - (int64_t{g.bottom} + int64_t(g.height));
  for (uint64_t row = 0; row < g.height; ++row) {
    const int64_t y = y0 + int64_t(row);
    if (y < 0 || y >= int64_t(height_)) continue;
    for (uint64_t col = 0; col < g.width; ++col) {
      const int64_t x = x0 + int64_t(col);
      if (x < 0 || x >= int64_t(width_)) continue;
      const uint32_t a = g.coverage[row * g.width + col];
      if (a == 0) continue;
      uint8_t* p = &pixels_[(size_t(y) * width_ + size_t(x)) * 4];
      // Each channel is blended as (c*a + p*(255-a))/255. Example: black at a = 128 over 248 gives
      // 31496/255 = 123. Alpha is raised to at least a and capped at 255.
      for (int k = 0; k < 3; ++k) p[k] = uint8_t((color[k] * a + p[k] * (255 - a)) / 255);
      p[3] = uint8_t(std::min<uint32_t>(a + p[3] * (255 - a) / 255, 255));
    }
  }
}

}  // namespace zantho::screens
