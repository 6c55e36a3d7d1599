// The virtual-resolution part of a frame: the primitive tree, the colour fades
// and the custom-root tree drawn into the render target, then the target shown
// letterboxed on the surface. Save capture and the built-in screens are the
// host's; they use the target and the read-backs offered here.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "render/gpu_prim.hpp"
#include "files/game_files.hpp"
#include "visual/visual_state.hpp"
#include "render/gpu_texture.hpp"
#include "render/render_device.hpp"

namespace zantho {

class FrameRenderer {
 public:
  static Result<std::unique_ptr<FrameRenderer>> create(render::RenderDevice& device, uint32_t virtual_width,
                                                       uint32_t virtual_height);

  // Sizes the render target for a HiDPI scale: per axis max(round(v * scale), v)
  // pixels for a virtual size v; the target is replaced only when that changes.
  Status set_hidpi_scale(render::RenderDevice& device, double scale);

  // One frame into the render target, drawn in virtual pixels.
  Status render_virtual(render::RenderDevice& device, MotionManager& motion, const GameFileReader& files);
  // The present pass onto the surface.
  Status present(render::HostSurface& surface);

  GpuPrimRenderer& prims() { return *prims_; }
  render::RenderTarget& target() { return *target_; }

  // The fade colours drawn between the main and the custom-root tree (linear RGBA).
  static std::optional<std::array<float, 4>> fade_color(const ColorManager& colors, uint32_t color_id, float alpha);

 private:
  FrameRenderer() = default;
  std::unique_ptr<GpuPrimRenderer> prims_;
  std::optional<render::RenderTarget> target_;
  std::unique_ptr<render::DeviceBuffer> fade_quad_;
  uint32_t virtual_width_ = 0;
  uint32_t virtual_height_ = 0;
};

}  // namespace zantho
