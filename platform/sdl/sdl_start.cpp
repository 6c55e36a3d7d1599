#include "platform/sdl/sdl_start.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "base/trace.hpp"

namespace zantho::platform {
namespace {

void drop_sdl_line(void*, int, SDL_LogPriority, const char*) {}

using WaylandLogHandler = void (*)(const char* format, va_list args);
void drop_wayland_line(const char*, va_list) {}

// SDL opens libwayland-client by this name when it looks for a Wayland display.
// Opening it first gives the same copy, whose log handler can be set before SDL
// connects. The library stays loaded for the process: closed again, it would be
// unloaded with the handler, and SDL would load it afresh.
void quiet_wayland() {
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return;  // not installed: SDL cannot use Wayland either
  auto set_handler = reinterpret_cast<void (*)(WaylandLogHandler)>(dlsym(library, "wl_log_set_handler_client"));
  if (set_handler) set_handler(&drop_wayland_line);
}

}  // namespace

int start_sdl_subsystem(uint32_t flags) {
  static const bool asked = trace::parse_bool_env("ZANTHO_SDL_LOG");
  if (!asked) {
    static std::once_flag sdl_log, wayland_log;
    std::call_once(sdl_log, [] { SDL_LogSetOutputFunction(&drop_sdl_line, nullptr); });
    if (flags & SDL_INIT_VIDEO) std::call_once(wayland_log, quiet_wayland);
  }
  return SDL_InitSubSystem(flags);
}

}  // namespace zantho::platform
