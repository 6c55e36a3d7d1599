/*
 * Owns the virtual-resolution render target, the primitive renderer and a fixed full-screen quad
 * for colour fades. For each frame, render_virtual drops textures of released pictures and
 * restores evicted pixels. It snapshots the target when a mask dissolve starts and builds the
 * vertex list. Next it evicts uploaded CPU pixels and copies the last frame when a primitive
 * samples it. Only then does it clear the target and draw main items, fades and overlay items in
 * one pass. present letterboxes that target onto the host surface, and set_hidpi_scale may swap
 * the target between frames.
 */
#include "render/frame_renderer.hpp"

#include <algorithm>
#include <cmath>

#include "render/present.hpp"
#include "render/srgb.hpp"

namespace zantho {

Result<std::unique_ptr<FrameRenderer>> FrameRenderer::create(render::RenderDevice& device, uint32_t vw,
                                                             uint32_t vh) {
  std::unique_ptr<FrameRenderer> f(new FrameRenderer());
  // Each virtual size is at least 1, so the quad and the target are never zero-sized.
  f->virtual_width_ = std::max(vw, 1u);
  f->virtual_height_ = std::max(vh, 1u);
  ZANTHO_TRY(f->prims_, GpuPrimRenderer::create(device, f->virtual_width_, f->virtual_height_));
  ZANTHO_TRY(auto target, render::RenderTarget::create(device, f->virtual_width_, f->virtual_height_,
                                                        f->virtual_width_, f->virtual_height_, "iOS RenderTarget"));
  f->target_.emplace(std::move(target));
  const float w = static_cast<float>(f->virtual_width_), h = static_cast<float>(f->virtual_height_);
  // Two triangles covering (0,0)-(w,h) in virtual pixels, written once and reused by every fade.
  const render::FillVertex quad[6] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, 0, 0}, {w, h, 0}, {0, h, 0}};
  ZANTHO_TRY(f->fade_quad_, device.create_vertex_buffer(sizeof quad));
  ZANTHO_CHECK(f->fade_quad_->write(0, std::span(reinterpret_cast<const uint8_t*>(quad), sizeof quad)));
  return f;
}

Status FrameRenderer::set_hidpi_scale(render::RenderDevice& device, double scale) {
  // NaN, infinite, zero and negative scales all become 1.
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  auto pixels = [&](uint32_t v) {
    // The target is never smaller than the virtual size: 800 at scale 1.5 gives 1200, 800 at 0.5
    // gives 800, and results are capped at 65535.
    const double t = std::max(std::round(v * scale), static_cast<double>(v));
    return static_cast<uint32_t>(std::clamp(t, 1.0, 65535.0));
  };
  const uint32_t tw = pixels(virtual_width_), th = pixels(virtual_height_);
  if (tw == target_->texture_width() && th == target_->texture_height()) return ok_status();
  ZANTHO_TRY(auto target, render::RenderTarget::create(device, virtual_width_, virtual_height_, tw, th,
                                                        "Window RenderTarget"));
  target_.emplace(std::move(target));
  return ok_status();
}

std::optional<std::array<float, 4>> FrameRenderer::fade_color(const ColorManager& colors, uint32_t color_id,
                                                              float alpha) {
  // Written as !(alpha > 0) so that NaN also yields no fade.
  if (!(alpha > 0)) return std::nullopt;
  // Only the low byte selects the table colour: 0x105 picks entry 5. Its RGB is decoded from sRGB,
  // and its alpha scales the fade alpha.
  const ColorItem c = colors.at(static_cast<uint8_t>(color_id & 0xff));
  return std::array<float, 4>{render::srgb_to_linear(c.r), render::srgb_to_linear(c.g), render::srgb_to_linear(c.b),
                              alpha * c.a / 255.0f};
}

Status FrameRenderer::render_virtual(render::RenderDevice& device, MotionManager& motion,
                                     const GameFileReader& files) {
  for (uint16_t id : motion.released_graph_ids) prims_->remove_texture(id);
  motion.released_graph_ids.clear();
  motion.restore_evicted_cpu_pixels(files, *prims_);

  // A mask dissolve starts from the frame drawn last.
  if (prims_->mask_dissolve.needs_snapshot(motion.dissolve)) {
    // Read back before build and drawing, so the snapshot holds the frame presented last.
    ZANTHO_TRY(auto bytes, target_->read_back_rgba8(device));
    prims_->mask_dissolve.store_snapshot(std::move(bytes), target_->texture_width(), target_->texture_height(),
                                         motion.dissolve.serial);
  }

  ZANTHO_CHECK(prims_->build(device, motion));

  std::optional<std::array<float, 4>> fade1, fade2;
  const DissolveType t = motion.dissolve.dissolve_type;
  // The first dissolve adds a colour fade only for these three types; the second dissolve's fade
  // depends only on its alpha.
  if (t == DissolveType::Static || t == DissolveType::ColoredFadeIn || t == DissolveType::ColoredFadeOut) {
    fade1 = fade_color(motion.color_manager, motion.dissolve.color_id, motion.dissolve.alpha);
  }
  fade2 = fade_color(motion.color_manager, motion.dissolve2.color_id, motion.dissolve2.alpha);

  // Runs after build, so pictures uploaded during build already have their GPU copies before CPU
  // pixels are dropped.
  motion.evict_uploaded_cpu_pixels(*prims_);
  // The copy is taken before begin_pass clears the target to opaque black; PrevFrame quads sample
  // this copy.
  ZANTHO_CHECK(prims_->capture_prev_frame(device, *target_));

  ZANTHO_CHECK(device.begin_pass(&target_->target(), {0, 0, 0, 1}, false));
  const render::Mat4 proj = device.ortho_projection(static_cast<float>(target_->logical_width()),
                                                    static_cast<float>(target_->logical_height()), &target_->target());
  prims_->draw_items_with_proj(device, proj, prims_->main_items());
  // fade1 is drawn before fade2, and both go above the main tree and below the custom-root tree.
  for (const auto& fade : {fade1, fade2}) {
    if (fade) device.draw_fill(*fade_quad_, 0, 6, proj, *fade);
  }
  prims_->draw_items_with_proj(device, proj, prims_->overlay_items());
  return device.end_pass();
}

Status FrameRenderer::present(render::HostSurface& surface) {
  ZANTHO_CHECK(render::present_letterboxed(surface.device(), *target_, surface.width(), surface.height()));
  return surface.present();
}

}  // namespace zantho
