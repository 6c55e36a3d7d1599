// The script's cursor and window-mode requests applied to an SDL window the
// host opened; the window stays the host's and must outlive this.
#pragma once

#include <memory>

#include "host/window_control.hpp"

namespace zantho::platform {

std::shared_ptr<WindowControl> sdl_window_control(void* native_window);

}  // namespace zantho::platform
