// Blending one glyph's coverage mask into a straight-alpha RGBA raster several times
// at small offsets (shadow, outline passes, body) in one sweep, sixteen pixels at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictures/color_item.hpp"

namespace zantho {

struct GlyphStamp {
  int32_t dx = 0;  // the mask's offset from the glyph's own place
  int32_t dy = 0;
  ColorItem colour;
};

// Every pixel ends exactly as if each stamp were drawn in turn with
// TextItem::draw_glyph_mask: the stamps are blended in order, per pixel.
void draw_glyph_stamps(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h, int32_t x, int32_t y,
                       const uint8_t* mask, uint32_t mask_w, uint32_t mask_h, std::span<const GlyphStamp> stamps);

}  // namespace zantho
