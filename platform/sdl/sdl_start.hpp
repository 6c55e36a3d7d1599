// Every start of an SDL subsystem goes through here. SDL, and the libraries it loads
// for a display, print lines of their own on standard error: SDL's log, and libwayland's
// "XDG_RUNTIME_DIR is invalid or not set in the environment." each time SDL looks for
// a Wayland session that is not there. They mean nothing to a player and would come
// before our own message, so they are dropped unless ZANTHO_SDL_LOG=1 asks for them.
#pragma once

#include <cstdint>

namespace zantho::platform {

// SDL_InitSubSystem(flags), with the lines above kept quiet; SDL's result.
int start_sdl_subsystem(uint32_t flags);

}  // namespace zantho::platform
