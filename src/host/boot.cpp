#include "host/boot.hpp"

#include <fnmatch.h>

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
std::vector<std::filesystem::path> matching(const std::filesystem::path& base, const char* pattern) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (fnmatch(pattern, name.c_str(), 0) != 0) continue;
    if (name.size() >= 2 && name.starts_with("._")) continue;
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}
}  // namespace

Result<std::filesystem::path> find_hcb(const std::filesystem::path& base) {
  for (const char* pattern : {"*.bch", "*.hcb"}) {
    auto found = matching(base, pattern);
    if (!found.empty()) return found.front();
  }
  return Error("No hcb/bch file found in the game directory: " + base.string());
}

Result<LoadedScript> load_script(const std::filesystem::path& base, Nls nls) {
  ZANTHO_TRY(auto path, find_hcb(base));
  ZANTHO_TRY(auto parser, Parser::new_from_file(path.string(), nls));
  return LoadedScript{std::move(parser), path.parent_path()};
}

}  // namespace zantho::boot
