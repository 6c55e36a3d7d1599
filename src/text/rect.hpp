// Integer rectangles of the text rasters.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace zantho {

struct RectI32 {
  int32_t x = 0, y = 0, w = 0, h = 0;

  bool is_empty() const { return w <= 0 || h <= 0; }
  bool operator==(const RectI32&) const = default;

  // The part of rect inside a w x h buffer; an empty rect comes back unchanged.
  static RectI32 clamp_to_buffer(RectI32 rect, int32_t w, int32_t h) {
    assert(w >= 0 && h >= 0);
    if (rect.is_empty()) return rect;
    const int64_t x0 = std::clamp<int64_t>(rect.x, 0, w), y0 = std::clamp<int64_t>(rect.y, 0, h);
    const int64_t x1 = std::clamp<int64_t>(int64_t{rect.x} + rect.w, 0, w);
    const int64_t y1 = std::clamp<int64_t>(int64_t{rect.y} + rect.h, 0, h);
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(std::max<int64_t>(x1 - x0, 0)),
            static_cast<int32_t>(std::max<int64_t>(y1 - y0, 0))};
  }

  static RectI32 unite(const RectI32& a, const RectI32& b) {
    if (a.is_empty()) return b;
    if (b.is_empty()) return a;
    const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
  }
};

}  // namespace zantho
