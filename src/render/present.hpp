// Draws the virtual-resolution picture onto the surface, letterboxed: scaled by
// k = min(sw / vw, sh / vh), centred, black around it. Bytes pass unchanged.
#pragma once

#include <span>

#include "render/gpu_texture.hpp"

namespace zantho::render {

struct Letterbox {
  float scale = 1;
  float offset_x = 0;
  float offset_y = 0;
};

Letterbox letterbox(uint32_t virtual_width, uint32_t virtual_height, uint32_t surface_width,
                    uint32_t surface_height);

// A picture drawn over the whole surface after the game (a built-in screen):
// six vertices in surface pixels and its texture.
struct SurfaceOverlay {
  const DeviceBuffer* quad = nullptr;
  const DeviceTexture* texture = nullptr;
};

// The whole present pass: clear to black, the target as one quad, then the
// overlays in order, blended over it.
Status present_letterboxed(RenderDevice& device, const RenderTarget& target, uint32_t surface_width,
                           uint32_t surface_height, std::span<const SurfaceOverlay> overlays = {});

}  // namespace zantho::render
