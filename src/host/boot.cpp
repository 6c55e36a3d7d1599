#include "host/boot.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zantho::boot {

AppConfig app_config(std::string title, uint32_t width, uint32_t height) {
  AppConfig config;
  config.title = std::move(title);
  config.window_width = width;
  config.window_height = height;
  return config;
}

std::filesystem::path app_base_path(const std::filesystem::path& game_root) {
  const char* test = std::getenv("KELVO_TEST");
  const char* manifest = std::getenv("ZANTHO_SOURCE_DIR");
  if (test && manifest) {
    const char* testcase = std::getenv("KELVO_TESTCASE");
    return std::filesystem::path(manifest) / ".." / ".." / (testcase ? testcase : "testcase");
  }
  return game_root;
}

namespace {
bool has_extension_ci(const std::string& name, std::string_view ext) {
  if (name.size() <= ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = name[name.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<std::filesystem::path> find_script_file(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> bch, hcb;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Hidden names, "._" resource forks among them, are never the game's script.
    if (name.starts_with(".")) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (has_extension_ci(name, ".bch")) bch.push_back(it->path());
    else if (has_extension_ci(name, ".hcb")) hcb.push_back(it->path());
  }
  for (auto* found : {&bch, &hcb}) {
    if (found->empty()) continue;
    // Byte order of the names, so the choice is the same on every file system.
    return *std::min_element(found->begin(), found->end(), [](const auto& a, const auto& b) {
      return a.filename().string() < b.filename().string();
    });
  }
  return std::nullopt;
}

Result<std::filesystem::path> find_hcb(const std::filesystem::path& base) {
  if (auto found = find_script_file(base)) return *found;
  return Error("No hcb/bch file found in the game directory: " + base.string());
}

Result<LoadedScript> load_script(const std::filesystem::path& base, Nls nls) {
  ZANTHO_TRY(auto path, find_hcb(base));
  ZANTHO_TRY(auto parser, Parser::new_from_file(path.string(), nls));
  return LoadedScript{std::move(parser), path.parent_path()};
}

}  // namespace zantho::boot
