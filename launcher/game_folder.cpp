/*
 * Lists a folder through readdir, deciding for each entry whether it is a folder, and sorts the
 * result by file-name bytes. The game checks defer to the engine's script search or look for
 * telltale names.
 */
#include "game_folder.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/boot.hpp"
#include "base/error.hpp"

namespace zantho::launcher {

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

Result<std::vector<ListedEntry>> listVisibleEntries(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Error("cannot list " + folder.string() + ": " + system_reason(errno));
  std::vector<ListedEntry> entries;
  // errno is cleared before every readdir so that a nonzero value after the loop means a failed
  // read, not the end of the listing.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    bool is_folder = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat info {};
      // Flags 0 follow a link, so a link to a folder counts as a folder; a failed stat counts as
      // not a folder.
      is_folder = ::fstatat(::dirfd(dir), e->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back(ListedEntry{folder / e->d_name, is_folder});
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Error("cannot list " + folder.string() + ": " + system_reason(err));
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return a.path.filename().native() < b.path.filename().native();
  });
  return entries;
}

std::optional<std::filesystem::path> findFirstHcbInRoot(const std::filesystem::path& folder) {
  return boot::find_script_file(folder);
}

bool looksLikeGameRoot(const std::filesystem::path& folder) {
  if (present(folder / "se_sys.bin") || present(folder / "data" / "se_sys.bin")) return true;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // An error opening or advancing the iterator ends the scan, which then answers false; names
  // starting with a dot are not skipped here.
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = lower(it->path().filename().string());
    if (name.ends_with(".bin") || name == "data" || name == "savedata") return true;
  }
  return false;
}

}  // namespace zantho::launcher
