// An RGBA colour as scripts set it: the colour table, text, outline and shadow colours.
#pragma once

#include <cstdint>

#include "files/snapshot_codec.hpp"

namespace zantho {

struct ColorItem {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorItem&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(r, g, b, a)
};

}  // namespace zantho
