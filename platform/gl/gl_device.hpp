// The render device over OpenGL 3.3 core. Needs a current context on the
// calling thread for its whole life; all calls come from that thread.
#pragma once

#include <cstdint>
#include <memory>

#include "render/render_device.hpp"

namespace zantho::platform {

struct GlSurfaceFramebuffer {
  uint32_t framebuffer = 0;  // 0: the window's own
  uint32_t width = 0;
  uint32_t height = 0;
  bool is_window = false;  // a window shows row 0 at the bottom
};

class GlDevice;

// Builds the shaders and state; fails when the context lacks what we need.
Result<std::unique_ptr<GlDevice>> create_gl_device();

class GlDevice : public render::RenderDevice {
 public:
  virtual void set_surface_framebuffer(GlSurfaceFramebuffer surface) = 0;
  // The framebuffer object of a target (for a surface drawn offscreen).
  static uint32_t framebuffer_of(const render::DeviceTarget& target);
};

// What the surface framebuffer holds, tight RGBA8 rows, top row first.
Result<std::vector<uint8_t>> read_gl_surface(GlDevice& device);

}  // namespace zantho::platform
