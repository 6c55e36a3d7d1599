// Keys the built-in screens answer: Enter confirms, Esc cancels, the arrows move.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zantho {

enum class ScreenKey : int32_t { Enter = 0, Escape = 1, Up = 2, Down = 3, Left = 4, Right = 5 };

// "enter", "esc", "up", "down", "left", "right" (also the numbers 0..5).
std::optional<ScreenKey> screen_key_from_name(std::string_view name);
std::optional<ScreenKey> screen_key_from_code(int32_t code);

}  // namespace zantho
