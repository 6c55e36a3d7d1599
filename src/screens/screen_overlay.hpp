// The GPU side of a built-in screen: its picture as a texture the size of the
// surface and the quad that covers the surface with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "render/present.hpp"
#include "render/render_device.hpp"

namespace zantho::screens {

class ScreenOverlay {
 public:
  // Replaces the picture; a new texture and quad when the size changed.
  Status upload(render::RenderDevice& device, std::span<const uint8_t> rgba, uint32_t width, uint32_t height);
  // What the present pass draws, or nothing before the first upload.
  std::optional<render::SurfaceOverlay> overlay() const;

 private:
  std::unique_ptr<render::DeviceTexture> texture_;
  std::unique_ptr<render::DeviceBuffer> quad_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace zantho::screens
