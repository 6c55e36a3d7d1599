// A tiny CPU model of the GPU blend: sRGB bytes decoded to linear, blended,
// encoded again; and helpers to set up and read frames.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/srgb.hpp"

namespace zantho::test {

using Rgba = std::array<uint8_t, 4>;

// Normal blending of a source colour with opacity a over an opaque destination.
inline Rgba model_over(Rgba src, float a, Rgba dst) {
  Rgba out{};
  for (int i = 0; i < 3; ++i) {
    const float s = render::srgb_to_linear(src[i]), d = render::srgb_to_linear(dst[i]);
    out[i] = render::linear_to_srgb(s * a + d * (1 - a));
  }
  out[3] = 255;
  return out;
}

// Additive blending: the source times its opacity added to the destination.
inline Rgba model_add(Rgba src, float a, Rgba dst) {
  Rgba out{};
  for (int i = 0; i < 3; ++i) {
    out[i] = render::linear_to_srgb(render::srgb_to_linear(src[i]) * a + render::srgb_to_linear(dst[i]));
  }
  out[3] = dst[3];
  return out;
}

inline Rgba pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

inline bool near(Rgba a, Rgba b, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

}  // namespace zantho::test
