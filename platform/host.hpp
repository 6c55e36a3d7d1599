// The engine's host object built from this platform's layers: a surface maker
// (an offscreen EGL surface, or an OpenGL context on an SDL window), the libav
// sound decoders and the SDL sound device. Programs that start the engine pass
// one of these as the `ui_view` of zantho_ios_create.
#pragma once

#include <memory>

#include "host/host_surface.hpp"

namespace zantho::platform {

// The movie decoders of this platform (MPEG audio, the MP4 reader and H.264
// decoder over libav), as every host object carries them.
std::shared_ptr<const MovieDecoders> movie_decoders();

// Draws offscreen at the size the engine is created with; sound on the device.
HostSurface headless_host();
// Draws into the host's SDL window (SDL_WINDOW_OPENGL), which outlives the engine.
HostSurface window_host(void* native_window);

}  // namespace zantho::platform
