// Small file steps the launcher's own files need: whole reads, atomic writes,
// and keeping a damaged file aside before a new one replaces it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zantho::launcher {

Result<std::string> readWholeFile(const std::filesystem::path& path);

// Writes beside the target, then renames it into place, so a crash leaves either
// the old file or the new one whole.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Renames PATH to PATH.bad, or PATH.bad.1 ... when earlier copies are there, so the
// next write cannot lose it; fails rather than replace an earlier copy.
Result<std::filesystem::path> keepAside(const std::filesystem::path& path);

// Creates the folder (with its parents) when nothing exists at the path; failures are left
// for the next listing or write to meet.
void ensureFolder(const std::filesystem::path& path);

}  // namespace zantho::launcher
