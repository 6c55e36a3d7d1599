// Start-up helpers: where the game is, which script it runs, the app configuration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vm/parser.hpp"
#include "base/logger.hpp"
#include "base/result.hpp"

namespace zantho {

struct AppConfig {
  logger::Level engine_level = logger::Level::Info;
  logger::Level base_level = logger::Level::Debug;
  std::string title = "Kelvo Game Engine";
  uint32_t window_width = 0;
  uint32_t window_height = 0;
  uint32_t min_window_width = 384;
  uint32_t min_window_height = 336;
};

namespace boot {

AppConfig app_config(std::string title, uint32_t width, uint32_t height);

// The game's base folder. The launcher's game folder travels here explicitly;
// in test mode ("KELVO_TEST" with ZANTHO_SOURCE_DIR) the test case folder below
// the sources is used instead.
std::filesystem::path app_base_path(const std::filesystem::path& game_root);

// The compiled script in a game folder, the one the engine runs and the launcher
// reads the title of: the first file ending ".bch" (in any case) in byte order of
// the names, else the first ending ".hcb"; hidden names are skipped.
std::optional<std::filesystem::path> find_script_file(const std::filesystem::path& folder);
// The same as a result whose error names the folder.
Result<std::filesystem::path> find_hcb(const std::filesystem::path& base);

struct LoadedScript {
  Parser parser;
  std::filesystem::path script_folder;
};
Result<LoadedScript> load_script(const std::filesystem::path& base, Nls nls);

}  // namespace boot
}  // namespace zantho
