// Which folders of the games folder are games, and the listing they are found by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::launcher {

struct ListedEntry {
  std::filesystem::path path;
  bool isFolder = false;  // a folder, or a link to one; false when that cannot be read
};

// The visible entries of a folder, names in byte order so that the order is
// the same on every file system and run.
Result<std::vector<ListedEntry>> listVisibleEntries(const std::filesystem::path& folder);

// The game's script, found as the engine finds it (".bch" before ".hcb", any case).
std::optional<std::filesystem::path> findFirstHcbInRoot(const std::filesystem::path& folder);

// Without a script a folder still counts as a game when it has "se_sys.bin" (in
// itself or in "data"), or an entry, hidden ones included, whose lower-case name ends
// in ".bin" or is "data" or "savedata".
bool looksLikeGameRoot(const std::filesystem::path& folder);

}  // namespace zantho::launcher
