// Keeping aside a file that could not be used, before anything writes a new one
// in its place: the player's global save and the launcher's library and settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/storage.hpp"

namespace zantho {

// How many copies of one file are kept: PATH.bad, PATH.bad.1 ... PATH.bad.9.
inline constexpr size_t kKeptAsideCopies = 10;

// The name of the copy number `index` (0 is PATH.bad).
std::string kept_aside_name(std::string_view path, size_t index);

// Renames PATH to the first of its free kept-aside names, whatever the file
// holds and whether or not it can be read, and returns that name. Never
// replaces an earlier copy: with every name taken, or when the rename fails,
// the file stays where it is and the error says why; the caller must then not
// write over it.
Result<std::string> keep_aside(ZanthoStorage& storage, std::string_view path);

}  // namespace zantho
