// What scripts set about the window and what start-up measured. The frame loop
// hands the requests to the host's window, when it has one.
#pragma once

#include <cstdint>

namespace zantho {

struct WindowState {
  bool mode_request_pending = false;
  uint32_t requested_mode = 0;  // 0 windowed, 1 borderless full screen, 2 exclusive
  double scale_factor = 0.0;    // 1.0 after start-up
  bool warp_pending = false;
  int32_t warp_x = 0;
  int32_t warp_y = 0;
  uint8_t cursor_visible = 2;  // 0 hidden, 1 shown, 2 unset
  uint8_t custom_cursor = 0xFF;  // 0xFF unset
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace zantho
