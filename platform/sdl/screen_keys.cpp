/*
 * Maps SDL key codes to screen key codes: Return and keypad Enter both give 0, Escape 1, arrows 2
 * to 5, others nothing.
 */
#include "platform/sdl/screen_keys.hpp"

#include <SDL.h>

namespace zantho::platform {

std::optional<int32_t> screen_key_for(int32_t sdl_keycode) {
  switch (sdl_keycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 0;
    case SDLK_ESCAPE: return 1;
    case SDLK_UP: return 2;
    case SDLK_DOWN: return 3;
    case SDLK_LEFT: return 4;
    case SDLK_RIGHT: return 5;
    default: return std::nullopt;
  }
}

}  // namespace zantho::platform
