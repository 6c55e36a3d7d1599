/*
 * Normalizes path strings the way scripts pass them: it strips leading "./" and '/', turns
 * backslashes into '/', lowercases ASCII letters only, and refuses paths that could leave the game
 * folder.
 */
#include "files/vfs_path.hpp"

namespace zantho {

// Only bytes A–Z change; every other byte, non-ASCII ones included, is kept.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string game_relative_path(std::string_view path) {
  // "./" goes before backslashes are converted, so ".\\x" keeps its dot.
  while (path.starts_with("./")) path.remove_prefix(2);
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  // For "//bg/x" this removes two characters, and a path made only of slashes becomes empty.
  size_t skip = out.find_first_not_of('/');
  out.erase(0, skip == std::string::npos ? out.size() : skip);
  return out;
}

std::string normalize_vfs_key(std::string_view path) { return ascii_lower(game_relative_path(path)); }

bool is_safe_game_path(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return false;
  if (relative.starts_with('/')) return false;
  size_t start = 0;
  // Uses <= so the last component, even an empty trailing one, is checked: "a/.." splits into "a"
  // and ".." and is refused.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace zantho
