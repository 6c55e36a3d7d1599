// The file names a script's movie request tries, in order: for the older
// movie formats an MP4 of the same name first, then the named file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantho {

// Backslashes become '/' and one leading "./" is removed.
std::string normalize_movie_path(std::string_view path);
std::vector<std::string> movie_candidates(std::string_view script_path);

}  // namespace zantho
