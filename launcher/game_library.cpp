#include "game_library.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <system_error>

#include "base/utf8.hpp"
#include "game_folder.hpp"
#include "launcher_files.hpp"
#include "text_codec/unicode.hpp"
#include "title_probe.hpp"

namespace zantho::launcher {

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

GameLibrary::GameLibrary(LibraryPaths paths, Clock now) : paths_(std::move(paths)), now_(std::move(now)) {
  ensureFolder(paths_.gamesDir);
  load();
}

void GameLibrary::reportError(std::string message) {
  std::fprintf(stderr, "zantho-launcher: %s\n", message.c_str());
  errorMessage_ = std::move(message);
  showError_ = true;
}

void GameLibrary::load() {
  games_.clear();
  std::error_code ec;
  const std::filesystem::path& file = paths_.libraryFile;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    auto bytes = readWholeFile(file);
    Result<std::vector<GameEntry>> decoded =
        bytes ? decodeLibrary(*bytes) : Result<std::vector<GameEntry>>(std::move(bytes).error());
    if (decoded) {
      games_ = std::move(*decoded);
    } else {
      // The rescan below writes a new file; the old one keeps its remembered encodings and dates.
      auto aside = keepAside(file);
      if (aside) {
        reportError("The library file " + file.string() + " could not be read (" + decoded.error().to_string() +
                    "); it was kept as " + aside->string() + ".");
      } else {
        saveBlocked_ = true;
        reportError("The library file " + file.string() + " could not be read (" + decoded.error().to_string() +
                    ") and could not be kept aside; changes will not be saved.");
      }
    }
  }
  rescanFromDocuments();
}

void GameLibrary::rescanFromDocuments() {
  std::map<std::string, const GameEntry*> previous;
  for (const GameEntry& g : games_) previous.emplace(g.id, &g);  // the first of two equal ids wins
  const int64_t now = now_();
  ensureFolder(paths_.gamesDir);
  auto listed = listVisibleEntries(paths_.gamesDir);
  if (!listed) {
    // Keep what is remembered: a folder that is away for a moment must not cost the library.
    reportError("The games folder could not be listed: " + listed.error().to_string());
    return;
  }
  std::vector<GameEntry> found;
  std::vector<std::string> unlisted;
  for (const ListedEntry& listedEntry : *listed) {
    if (!listedEntry.isFolder) continue;
    const std::filesystem::path& folder = listedEntry.path;
    const std::optional<std::filesystem::path> script = findFirstHcbInRoot(folder);
    if (!script && !looksLikeGameRoot(folder)) continue;
    // The library file is UTF-8 text and the engine takes its game folder as UTF-8: a path
    // that is not would be stored garbled and could never be played.
    if (!text_codec::is_valid_utf8(folder.native())) {
      unlisted.push_back("\"" + utf8::escape_invalid(folder.filename().native()) + "\"");
      continue;
    }
    GameEntry entry;
    entry.rootPath = folder.string();
    entry.id = gameIdForPath(entry.rootPath);
    ScriptProbe probe = script ? probeScript(*script) : ScriptProbe{std::nullopt, "there is no script (.hcb or .bch)"};
    entry.problem = std::move(probe.problem);
    const std::optional<std::string>& title = probe.title;
    if (auto it = previous.find(entry.id); it != previous.end()) {
      const GameEntry& known = *it->second;
      entry.title = title ? *title : known.title;
      entry.nls = GameEntry::normalizeNls(known.nls);
      entry.addedAtUnix = known.addedAtUnix;
      entry.lastPlayedAtUnix = known.lastPlayedAtUnix;
    } else {
      entry.title = title ? *title : folder.filename().string();
      entry.nls = "sjis";
      entry.addedAtUnix = now;
    }
    found.push_back(std::move(entry));
  }
  std::stable_sort(found.begin(), found.end(), [](const GameEntry& a, const GameEntry& b) {
    const int64_t pa = a.lastPlayedAtUnix.value_or(0), pb = b.lastPlayedAtUnix.value_or(0);
    if (pa != pb) return pa > pb;
    return a.addedAtUnix > b.addedAtUnix;
  });
  games_ = std::move(found);
  save();
  if (!unlisted.empty()) {
    std::string names;
    for (const std::string& name : unlisted) names += (names.empty() ? "" : ", ") + name;
    const std::string where = utf8::escape_invalid(paths_.gamesDir.native());
    std::string message = "Not listed: " + names + " in " + where +
                          (unlisted.size() == 1 ? ", as its name is" : ", as their names are") +
                          " not valid UTF-8, which the library cannot keep. Rename " +
                          (unlisted.size() == 1 ? "it" : "them") + " to play.";
    // An alert of the load that came before stays readable.
    if (showError_) message = errorMessage_ + "\n\n" + message;
    reportError(std::move(message));
  }
}

void GameLibrary::launch(const GameEntry& given) {
  const GameEntry game = given;  // the caller's entry may be one of ours, changed below
  auto it = std::find(games_.begin(), games_.end(), game);
  if (it != games_.end()) {
    it->lastPlayedAtUnix = now_();
    save();
  }
  activeGame_ = game;
}

void GameLibrary::updateNls(const GameEntry& game, NlsOption option) {
  auto it = std::find(games_.begin(), games_.end(), game);
  if (it == games_.end()) return;
  it->nls = std::string(rawValue(option));
  save();
}

namespace {

// A path in normal form without a trailing separator.
std::filesystem::path normal(const std::filesystem::path& path) {
  std::filesystem::path out = path.lexically_normal();
  if (out.filename().empty() && out.has_parent_path()) out = out.parent_path();
  return out;
}

// The folder to delete for a game, when it is a direct child of the games folder.
std::optional<std::filesystem::path> deletable_child(const std::filesystem::path& gamesDir,
                                                     const std::string& rootPath) {
  const std::filesystem::path root = normal(rootPath);
  const std::filesystem::path name = root.filename();
  if (name.empty() || name == "." || name == ".." || root.parent_path() != normal(gamesDir)) return std::nullopt;
  return gamesDir / name;
}

}  // namespace

void GameLibrary::remove(const GameEntry& given) {
  const GameEntry game = given;  // the caller's entry may be one of ours, erased below
  std::erase_if(games_, [&](const GameEntry& g) { return g.id == game.id; });
  save();
  const auto target = deletable_child(paths_.gamesDir, game.rootPath);
  if (!target) {
    reportError("\"" + game.title + "\" was taken off the list, but its folder " + game.rootPath +
                " is not inside the games folder and was left alone.");
    return;
  }
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(*target, ec);
  if (ec || !std::filesystem::exists(status)) return;
  // remove_all never follows symbolic links, neither the target itself nor any inside it.
  if (std::filesystem::is_symlink(status))
    std::filesystem::remove(*target, ec);
  else
    std::filesystem::remove_all(*target, ec);
  if (ec) reportError("The folder " + target->string() + " could not be deleted: " + ec.message());
}

void GameLibrary::save() {
  if (saveBlocked_) return;
  std::string bytes = encodeLibrary(games_);
  // A rescan that changed nothing leaves the file as it is, unless it went missing.
  std::error_code ec;
  if (savedBytes_ && *savedBytes_ == bytes && std::filesystem::exists(paths_.libraryFile, ec)) return;
  ensureFolder(paths_.libraryFile.parent_path());
  if (auto written = writeFileAtomically(paths_.libraryFile, bytes); !written) {
    std::fprintf(stderr, "zantho-launcher: %s\n", written.error().to_string().c_str());
    savedBytes_.reset();
    return;
  }
  savedBytes_ = std::move(bytes);
}

}  // namespace zantho::launcher
