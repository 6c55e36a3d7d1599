// The 256-entry colour table of tiles, colour fades and text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pictures/color_item.hpp"

namespace zantho {

// Straight (not premultiplied) RGBA; colour bytes are sRGB-encoded like picture pixels.

class ColorManager {
 public:
  // Reads the Int value of a script global (0 when missing or not an Int).
  using IntVarReader = std::function<int32_t(uint32_t index)>;

  ColorManager();

  // Index -1 reads script globals 5..8 (red, green, blue, alpha); any other index
  // reads the entry at its low 8 bits.
  ColorItem tile_color(int16_t index) const;

  ColorItem& at(uint8_t index) { return colors[index]; }
  const ColorItem& at(uint8_t index) const { return colors[index]; }

  // The script globals behind index -1; without one they read as 0.
  void set_int_var_reader(IntVarReader reader) { int_var_ = std::move(reader); }

  std::array<ColorItem, 256> colors;

 private:
  IntVarReader int_var_;
};

}  // namespace zantho
