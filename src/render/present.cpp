/*
 * Computes the letterbox fit and draws the present pass. letterbox() gives one uniform scale and
 * centring offsets, and present_letterboxed() turns them into a model matrix placed after the
 * surface projection, so the target's quad in virtual pixels lands centred on the surface.
 */
#include "render/present.hpp"

#include <algorithm>

#include "render/matrix.hpp"

namespace zantho::render {

Letterbox letterbox(uint32_t vw, uint32_t vh, uint32_t sw, uint32_t sh) {
  // A zero virtual size counts as 1, so the scale stays finite. Example: 640x480 on 1920x1200
  // gives k = min(3, 2.5) = 2.5 and offsets (160, 0).
  const float fvw = static_cast<float>(std::max(vw, 1u)), fvh = static_cast<float>(std::max(vh, 1u));
  const float k = std::min(sw / fvw, sh / fvh);
  return Letterbox{k, (sw - fvw * k) * 0.5f, (sh - fvh * k) * 0.5f};
}

Status present_letterboxed(RenderDevice& device, const RenderTarget& target, uint32_t sw, uint32_t sh,
                           std::span<const SurfaceOverlay> overlays) {
  const Letterbox lb = letterbox(target.logical_width(), target.logical_height(), sw, sh);
  const Mat4 proj = device.ortho_projection(static_cast<float>(sw), static_cast<float>(sh), nullptr);
  const Mat4 model = mat4_mul(mat4_translate(lb.offset_x, lb.offset_y), mat4_scale(lb.scale, lb.scale));
  ZANTHO_CHECK(device.begin_pass(nullptr, {0, 0, 0, 1}, true));
  device.draw_sprites(target.quad(), 0, 6, target.target().texture(), mat4_mul(proj, model), Blend::Normal);
  // Overlays get only the projection, because their vertices are already in surface pixels.
  for (const SurfaceOverlay& o : overlays)
    if (o.quad && o.texture) device.draw_sprites(*o.quad, 0, 6, *o.texture, proj, Blend::Normal);
  return device.end_pass();
}

}  // namespace zantho::render
