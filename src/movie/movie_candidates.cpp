/*
 * Turns a script's movie path into the paths to try, with an MP4 of the same stem placed ahead of
 * the older formats.
 */
#include "movie/movie_candidates.hpp"

#include <algorithm>

#include "files/vfs_path.hpp"

namespace zantho {

std::string normalize_movie_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.starts_with("./")) out.erase(0, 2);
  return out;
}

std::vector<std::string> movie_candidates(std::string_view script_path) {
  const std::string lower = ascii_lower(script_path);
  for (const char* ext : {".wmv", ".asf", ".mpg", ".mpeg", ".m2v", ".ts", ".ps", ".vob", ".dat"}) {
    if (lower.ends_with(ext)) {
      // "intro.WMV" gives {"intro.mp4", "intro.WMV"}. The stem keeps its case, and a dot is always
      // found because the path ended with an extension.
      std::string mp4(script_path.substr(0, script_path.rfind('.') + 1));
      mp4 += "mp4";
      return {mp4, std::string(script_path)};
    }
  }
  return {std::string(script_path)};
}

}  // namespace zantho
