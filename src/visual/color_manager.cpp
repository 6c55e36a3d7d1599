/*
 * Holds the colour table and resolves tile colour indices, reading index -1 from script globals
 * through an optional reader.
 */
#include "visual/color_manager.hpp"

namespace zantho {

ColorManager::ColorManager() {
  colors.fill(ColorItem{});
  colors[1] = ColorItem{0, 0, 0, 255};
  colors[2] = ColorItem{255, 255, 255, 255};
}

ColorItem ColorManager::tile_color(int16_t index) const {
  if (index == -1) {
    auto var = [&](uint32_t i) -> uint8_t { return int_var_ ? static_cast<uint8_t>(int_var_(i) & 0xff) : 0; };
    return ColorItem{var(5), var(6), var(7), var(8)};
  }
  // Any other negative index wraps, so -2 becomes 0xFFFE and reads entry 0xFE.
  return colors[static_cast<uint16_t>(index) & 0xff];
}

}  // namespace zantho
