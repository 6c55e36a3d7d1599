// The keys every player window passes to the built-in screens.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/sdl/screen_keys.hpp"

namespace zantho::platform {
namespace {

// Return and keypad Enter share key 0, Escape is 1, and Up, Down, Left and Right are 2 to 5; other
// keys, keycode 0 included, map to nothing.
TEST(ScreenKeys, ReturnEscapeAndTheArrowsOnly) {
  const struct {
    int32_t sdl;
    std::optional<int32_t> key;
  } cases[] = {
      {SDLK_RETURN, 0}, {SDLK_KP_ENTER, 0}, {SDLK_ESCAPE, 1},        {SDLK_UP, 2},
      {SDLK_DOWN, 3},   {SDLK_LEFT, 4},     {SDLK_RIGHT, 5},         {SDLK_SPACE, std::nullopt},
      {SDLK_a, std::nullopt}, {SDLK_BACKSPACE, std::nullopt}, {SDLK_KP_8, std::nullopt}, {0, std::nullopt},
  };
  // SDL's name for the key labels any failing row.
  for (const auto& c : cases) EXPECT_EQ(screen_key_for(c.sdl), c.key) << SDL_GetKeyName(c.sdl);
}

}  // namespace
}  // namespace zantho::platform
