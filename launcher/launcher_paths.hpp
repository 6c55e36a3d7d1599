// Where the launcher keeps games, its library file and its settings (XDG folders).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "game_library.hpp"

namespace zantho::launcher {

// Reads an environment variable; none when unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> processEnv(const char* name);

// Games in ${XDG_DATA_HOME:-~/.local/share}/zantho-launcher/zantho/, library.json beside
// that folder. A relative XDG value is ignored, as the XDG rules ask.
LibraryPaths libraryPaths(const EnvLookup& env = processEnv);
// ${XDG_CONFIG_HOME:-~/.config}/zantho-launcher/settings.json
std::filesystem::path settingsFile(const EnvLookup& env = processEnv);

}  // namespace zantho::launcher
