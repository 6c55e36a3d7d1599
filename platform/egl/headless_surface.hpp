// A surface without a display: an EGL surfaceless context on Mesa's software
// rasteriser, drawing into an offscreen picture. Deterministic, for headless
// runs and tests.
#pragma once

#include <cstdint>
#include <memory>

#include "render/render_device.hpp"

namespace zantho::platform {

// Fails (never exits) when no EGL display or GL 3.3 core context can be made.
Result<std::unique_ptr<render::HostSurface>> create_headless_surface(uint32_t width, uint32_t height);

}  // namespace zantho::platform
