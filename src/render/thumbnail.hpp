// Picture resampling for save thumbnails: a separable triangle (bilinear) filter
// whose support widens with the reduction, so every source pixel counts when a
// large frame shrinks to a small thumbnail.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zantho {

// Resizes tight RGBA8 rows (top row first) from sw x sh to dw x dh. The bytes are
// filtered as stored. Empty when a size is 0 or the byte count does not match.
std::vector<uint8_t> resize_rgba8_triangle(std::span<const uint8_t> rgba, uint32_t sw, uint32_t sh, uint32_t dw,
                                           uint32_t dh);

// The thumbnail a save stores, from a read-back of w x h: the bytes themselves
// when the sizes agree, the resized picture when the bytes are whole, else the
// bytes unchanged (the save manager reports the odd size).
std::vector<uint8_t> make_save_thumbnail(std::vector<uint8_t> rgba, uint32_t w, uint32_t h, uint32_t thumb_w,
                                         uint32_t thumb_h);

}  // namespace zantho
