// Colour bytes from the colour table are sRGB-encoded like picture pixels; the
// GPU blends linear values, so they are decoded before they become vertex colours.
#pragma once

#include <cmath>
#include <cstdint>

namespace zantho::render {

inline float srgb_to_linear(uint8_t c) {
  const float v = c / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

inline uint8_t linear_to_srgb(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(s * 255.0f));
}

}  // namespace zantho::render
