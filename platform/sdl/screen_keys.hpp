// The keys a player window passes to the engine's built-in screens: Return and
// keypad Enter confirm, Escape cancels, the arrows move the selection. Shared by
// every window that plays a game, so they all answer the same keys.
#pragma once

#include <cstdint>
#include <optional>

namespace zantho::platform {

// The zantho_ios_key code (0 Enter, 1 Esc, 2 up, 3 down, 4 left, 5 right) for an
// SDL key code, or nothing for the keys the screens do not answer.
std::optional<int32_t> screen_key_for(int32_t sdl_keycode);

}  // namespace zantho::platform
