// A window to play in: SDL2 with an OpenGL 3.3 core context, presented with
// vertical-blank waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/render_device.hpp"

namespace zantho::platform {

// Fails (never exits) when no display, window or GL 3.3 core context is available.
Result<std::unique_ptr<render::HostSurface>> create_window_surface(const std::string& title, uint32_t width,
                                                                   uint32_t height);

// The same on a window the host already opened (SDL_WINDOW_OPENGL); the window
// stays the host's and outlives the surface.
Result<std::unique_ptr<render::HostSurface>> create_window_surface_on(void* native_window, const std::string& title);

}  // namespace zantho::platform
