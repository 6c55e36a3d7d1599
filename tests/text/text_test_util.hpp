// Shared helpers of the text tests.
#pragma once

#include <gtest/gtest.h>

#include "text/text_manager.hpp"

namespace zantho::text_test {

// One registry with the embedded faces, built once per test binary.
inline const FontEnumerator& fonts() {
  static const FontEnumerator enumerator = [] {
    auto e = FontEnumerator::create();
    if (!e) std::abort();
    return std::move(e).value();
  }();
  return enumerator;
}

inline const GaijiManager& no_gaiji() {
  static const GaijiManager g;
  return g;
}

// A loaded slot of the given size with white text and the given text printed.
inline TextManager& print(TextManager& tm, size_t slot, int w, int h, std::string_view text,
                          int32_t speed = 0) {
  tm.set_text_buff(slot, w, h);
  tm.items[slot].color1 = {255, 255, 255, 255};
  tm.items[slot].color2 = {0, 0, 0, 255};
  tm.items[slot].color3 = {0, 0, 0, 128};
  tm.set_text_speed(slot, speed);
  tm.items[slot].parse_content_text(text);
  return tm;
}

inline TextSlotRaster raster(TextManager& tm, uint32_t slot, const GaijiManager& g = no_gaiji()) {
  auto r = tm.rasterize_slot_if_needed(slot, fonts(), g, true);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? r.value() : TextSlotRaster{TextSlotRasterUnchanged{}};
}

}  // namespace zantho::text_test
