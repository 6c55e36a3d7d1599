// Drawing characters into a straight-alpha RGBA raster: coverage blending, outline
// stamps, shadow offset, and the rectangle a drawn character covers.
#include <algorithm>

#include "text/glyph_stamps.hpp"
#include "text/text_item.hpp"

namespace zantho {
namespace {

// floor(x / t) for x < 2^16 and t in 1..255 as a multiply: ceil(2^32 / t) is exact there.
struct Reciprocals {
  uint64_t r[256] = {};
  constexpr Reciprocals() {
    for (uint64_t t = 1; t < 256; ++t) r[t] = ((uint64_t{1} << 32) + t - 1) / t;
  }
};
constexpr Reciprocals kReciprocals;

// Stamps blended in one sweep; an outline of radius 1 gives six with shadow and body.
constexpr size_t kMaxStamps = 16;

inline uint32_t div_small(uint32_t x, uint32_t t) { return static_cast<uint32_t>((x * kReciprocals.r[t]) >> 32); }

}  // namespace

float TextItem::glyph_px(float size, uint8_t o, uint8_t d) {
  const float px = (size - static_cast<float>(o) * 0.5f - static_cast<float>(d) * 0.25f) * 0.95f;
  return std::max(px, 1.0f);
}

void TextItem::draw_glyph_mask(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h, int32_t x,
                               int32_t y, const uint8_t* mask, uint64_t mask_w, uint64_t mask_h, ColorItem colour) {
  if (mask_w == 0 || mask_h == 0 || colour.a == 0) return;
  // Only the rows and columns that land inside the raster are visited.
  const int64_t i0 = std::max<int64_t>(0, -int64_t{y});
  const int64_t i1 = std::min<int64_t>(static_cast<int64_t>(mask_h), int64_t{raster_h} - y);
  const int64_t j0 = std::max<int64_t>(0, -int64_t{x});
  const int64_t j1 = std::min<int64_t>(static_cast<int64_t>(mask_w), int64_t{raster_w} - x);
  const uint32_t A = colour.a;
  for (int64_t i = i0; i < i1; ++i) {
    const uint8_t* row = mask + static_cast<uint64_t>(i) * mask_w;
    const int64_t base = (int64_t{y} + i) * int64_t{raster_w} + x;
    for (int64_t j = j0; j < j1; ++j) {
      const uint32_t c = row[j];
      if (c == 0 || c * A < 255) continue;
      uint8_t* px = raster.data() + (base + j) * 4;
      const uint32_t m = c * A / 255;
      if (px[3] == 0 || m == 255) {
        // Nothing below shows through: the blend reduces to the source colour at alpha m.
        px[0] = colour.r;
        px[1] = colour.g;
        px[2] = colour.b;
        px[3] = static_cast<uint8_t>(m);
        continue;
      }
      const uint32_t e = (255 - m) * px[3];
      const uint32_t t = m + (e + 127) / 255;
      if (t > 255) {  // cannot happen with 8-bit inputs; kept exact all the same
        px[0] = static_cast<uint8_t>(std::min<uint32_t>((m * colour.r + (e * px[0] + 127) / 255 + t / 2) / t, 255));
        px[1] = static_cast<uint8_t>(std::min<uint32_t>((m * colour.g + (e * px[1] + 127) / 255 + t / 2) / t, 255));
        px[2] = static_cast<uint8_t>(std::min<uint32_t>((m * colour.b + (e * px[2] + 127) / 255 + t / 2) / t, 255));
        px[3] = 255;
        continue;
      }
      px[0] = static_cast<uint8_t>(std::min<uint32_t>(div_small(m * colour.r + (e * px[0] + 127) / 255 + t / 2, t), 255));
      px[1] = static_cast<uint8_t>(std::min<uint32_t>(div_small(m * colour.g + (e * px[1] + 127) / 255 + t / 2, t), 255));
      px[2] = static_cast<uint8_t>(std::min<uint32_t>(div_small(m * colour.b + (e * px[2] + 127) / 255 + t / 2, t), 255));
      px[3] = static_cast<uint8_t>(t);
    }
  }
}

void TextItem::draw_char(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h,
                         const FontFallbackSet& fonts, int32_t pen_x, int32_t baseline, char32_t character,
                         float size, ColorItem glyph, uint8_t o, ColorItem outline, uint8_t d, ColorItem shadow) {
  const Font& face = fonts.for_char(character);
  const GlyphMetrics g = Font::glyph_metrics_internal(face, character, true, glyph_px(size, o, d));
  draw_measured_glyph(raster, raster_w, raster_h, g, pen_x, baseline, glyph, o, outline, d, shadow);
}

void TextItem::draw_measured_glyph(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h,
                                   const GlyphMetrics& g, int32_t pen_x, int32_t baseline, ColorItem glyph, uint8_t o,
                                   ColorItem outline, uint8_t d, ColorItem shadow) {
  if (g.coverage.empty()) return;
  // Masks are at most 0x7fff on a side (see Font).
  const auto mask_w = static_cast<uint32_t>(g.width), mask_h = static_cast<uint32_t>(g.height);
  const int32_t x0 = pen_x + g.left;
  const int32_t y0 = baseline - (g.bottom + static_cast<int32_t>(g.height));
  // Shadow, outline passes, body: blended in this order at every pixel.
  GlyphStamp stamps[kMaxStamps];
  size_t n = 0;
  auto add = [&](int32_t dx, int32_t dy, ColorItem colour) {
    if (colour.a != 0) stamps[n++] = {dx, dy, colour};
  };
  if (d != 0) {
    const int32_t k = (d + 3) / 4;
    add(k, k, shadow);
  }
  if (o != 0) {
    const int32_t r = (o + 3) / 4;
    for (int32_t dy = -r; dy <= r; ++dy)
      for (int32_t dx = -r; dx <= r; ++dx) {
        if ((dx == 0 && dy == 0) || dx * dx + dy * dy > r * r) continue;
        if (n + 2 > kMaxStamps) {  // wide outlines come in batches; the order stays the same
          draw_glyph_stamps(raster, raster_w, raster_h, x0, y0, g.coverage.data(), mask_w, mask_h, {stamps, n});
          n = 0;
        }
        add(dx, dy, outline);
      }
  }
  add(0, 0, glyph);
  draw_glyph_stamps(raster, raster_w, raster_h, x0, y0, g.coverage.data(), mask_w, mask_h, {stamps, n});
}

RectI32 TextItem::char_draw_bounds(const FontFallbackSet& fonts, int32_t pen_x, int32_t baseline, char32_t character,
                                   uint8_t o, uint8_t d, float size) {
  const Font& face = fonts.for_char(character);
  const GlyphMetrics g = Font::glyph_metrics_internal(face, character, false, glyph_px(size, o, d));
  return measured_glyph_bounds(g, pen_x, baseline, o, d);
}

RectI32 TextItem::measured_glyph_bounds(const GlyphMetrics& g, int32_t pen_x, int32_t baseline, uint8_t o, uint8_t d) {
  if (g.width == 0 || g.height == 0) return {};
  const int32_t w = static_cast<int32_t>(std::min<uint64_t>(g.width, 0x7fffffff));
  const int32_t h = static_cast<int32_t>(std::min<uint64_t>(g.height, 0x7fffffff));
  const RectI32 glyph{pen_x + g.left, baseline - (g.bottom + h), w, h};
  RectI32 rect = glyph;
  if (o != 0) {
    const int32_t r = (o + 3) / 4;
    rect = {rect.x - r, rect.y - r, rect.w + 2 * r, rect.h + 2 * r};
  }
  if (d != 0) {
    const int32_t k = (d + 3) / 4;
    rect = RectI32::unite(rect, {glyph.x + k, glyph.y + k, glyph.w, glyph.h});
  }
  return rect;
}

}  // namespace zantho
