/*
 * Turns a numeric code or a name into a ScreenKey. The codes 0..5 match the enum's values, and
 * anything else gives nothing.
 */
#include "screens/screen_keys.hpp"

#include <array>
#include <utility>

namespace zantho {

std::optional<ScreenKey> screen_key_from_code(int32_t code) {
  if (code < 0 || code > 5) return std::nullopt;
  return static_cast<ScreenKey>(code);
}

std::optional<ScreenKey> screen_key_from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ScreenKey>, 7> kNames{{
      {"enter", ScreenKey::Enter},
      {"return", ScreenKey::Enter},
      {"esc", ScreenKey::Escape},
      {"up", ScreenKey::Up},
      {"down", ScreenKey::Down},
      {"left", ScreenKey::Left},
      {"right", ScreenKey::Right},
  }};
  for (const auto& [n, key] : kNames)
    if (n == name) return key;
  // Names must match exactly, and "return" also gives Enter. A single digit from '0' to '5' goes
  // through the code path.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '5') return screen_key_from_code(name[0] - '0');
  return std::nullopt;
}

}  // namespace zantho
