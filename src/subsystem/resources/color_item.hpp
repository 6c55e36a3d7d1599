// An RGBA colour as scripts set it: the colour table, text, outline and shadow colours.
#pragma once

#include <cstdint>

namespace zantho {

struct ColorItem {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorItem&) const = default;
};

}  // namespace zantho
