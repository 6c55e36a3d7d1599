#include "game_folder.hpp"

#include <algorithm>
#include <system_error>

#include "boot.hpp"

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

Result<std::vector<std::filesystem::path>> listVisibleEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".")) continue;
    entries.push_back(it->path());
  }
  if (ec) return Error("cannot list " + folder.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return entries;
}

std::optional<std::filesystem::path> findFirstHcbInRoot(const std::filesystem::path& folder) {
  return boot::find_script_file(folder);
}

bool looksLikeGameRoot(const std::filesystem::path& folder) {
  if (present(folder / "se_sys.bin") || present(folder / "data" / "se_sys.bin")) return true;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = lower(it->path().filename().string());
    if (name.ends_with(".bin") || name == "data" || name == "savedata") return true;
  }
  return false;
}

}  // namespace zantho::launcher
