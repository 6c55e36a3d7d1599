/*
 * Finds the game's folder, picks the compiled script inside it and parses that script.
 * app_base_path settles the folder, find_script_file scans it once with readdir, find_hcb turns a
 * miss into an error naming the folder, and load_script feeds the found file to the parser. The
 * result keeps the parser together with the folder that holds the script.
 */
#include "host/boot.hpp"

#include <dirent.h>
#include <sys/stat.h>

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
  // Test mode needs both variables; with only one of them set, game_root is returned unchanged.
  // For example, ZANTHO_SOURCE_DIR=/src with no KELVO_TESTCASE gives /src/../../testcase.
  if (test && manifest) {
    const char* testcase = std::getenv("KELVO_TESTCASE");
    return std::filesystem::path(manifest) / ".." / ".." / (testcase ? testcase : "testcase");
  }
  return game_root;
}

namespace {
// Compares only the last ext.size() characters of name, folding ASCII capitals in name to lower
// case, so ext must be written in lower case. For example, "GAME.BCH" matches ".bch". A name no
// longer than ext, such as ".bch" alone, never matches.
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
  // Plain readdir: the launcher runs this over every game folder on each rescan.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::string bch, hcb;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Hidden names, "._" resource forks among them, are never the game's script.
    if (name.starts_with(".")) continue;
    // best points at the slot for this name's extension; names with any other extension get
    // nullptr and are skipped.
    std::string* best = has_extension_ci(name, ".bch") ? &bch : has_extension_ci(name, ".hcb") ? &hcb : nullptr;
    // Byte order of the names, so the choice is the same on every file system.
    if (!best || (!best->empty() && *best <= name)) continue;
    bool regular = e->d_type == DT_REG;
    // d_type may be a link or unknown on some file systems. fstatat with flags 0 follows links, so
    // a link to a regular file counts as a script.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(::dirfd(dir), e->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) *best = name;
  }
  ::closedir(dir);
  // A .bch file wins over any .hcb, whatever order readdir returned them in.
  if (!bch.empty()) return folder / bch;
  if (!hcb.empty()) return folder / hcb;
  return std::nullopt;
}

Result<std::filesystem::path> find_hcb(const std::filesystem::path& base) {
  if (auto found = find_script_file(base)) return *found;
  return Error("No hcb/bch file found in the game directory: " + base.string());
}

Result<LoadedScript> load_script(const std::filesystem::path& base, Nls nls) {
  ZANTHO_TRY(auto path, find_hcb(base));
  ZANTHO_TRY(auto parser, Parser::new_from_file(path.string(), nls));
  // The script folder is the parent of the found path, which is the base folder the scan ran in.
  return LoadedScript{std::move(parser), path.parent_path()};
}

}  // namespace zantho::boot
