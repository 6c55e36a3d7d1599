// Game paths as scripts write them ("bg/room01", "\\voice\\a0001.ogg").
#pragma once

#include <string>
#include <string_view>

namespace zantho {

// The lookup key: leading "./" removed (repeatedly), backslashes turned into '/',
// leading '/' removed, ASCII letters lowercased.
std::string normalize_vfs_key(std::string_view path);

// The path relative to the game folder with its letter case kept: the same steps
// as the key without the lowercasing.
std::string game_relative_path(std::string_view path);

// A game path may only name something inside the game folder: no NUL byte and no
// ".." component (checked on the relative form, whose leading '/' are already gone).
bool is_safe_game_path(std::string_view relative);

std::string ascii_lower(std::string_view s);

}  // namespace zantho
