// The object the host hands to the engine in place of a platform view: which
// surface to draw on and how big it is. The launcher's window code fills in the
// native handle; headless runs draw offscreen.
#pragma once

#include <cstdint>

namespace zantho {

struct HostSurface {
  enum class Kind : uint8_t { Headless, Window };
  Kind kind = Kind::Headless;
  void* native_window = nullptr;  // the platform window for Kind::Window
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace zantho
