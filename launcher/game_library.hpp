// The launcher's model: the games found in the games folder with their titles,
// encodings and dates, kept in the library file, and the game being played.
// Used on the main thread only; the screens read it every frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_entry.hpp"

namespace zantho::launcher {

struct LibraryPaths {
  std::filesystem::path gamesDir;     // where the user puts game folders
  std::filesystem::path libraryFile;  // library.json
};

// Whole seconds since 1970, fraction dropped.
int64_t unixNow();

class GameLibrary {
 public:
  using Clock = std::function<int64_t()>;

  // Creates the games folder when missing, then loads and rescans.
  explicit GameLibrary(LibraryPaths paths, Clock now = unixNow);

  const std::vector<GameEntry>& games() const { return games_; }
  const std::optional<GameEntry>& activeGame() const { return activeGame_; }
  // The player closed.
  void clearActiveGame() { activeGame_.reset(); }

  // The alert the library screen shows: why a game did not start, or which of the
  // launcher's files or folders could not be used.
  bool showError() const { return showError_; }
  const std::string& errorMessage() const { return errorMessage_; }
  void reportError(std::string message);
  void dismissError() { showError_ = false; }

  const LibraryPaths& paths() const { return paths_; }

  void load();
  void rescanFromDocuments();
  // Stamps the game as played now when it is in the list, and opens the player for it.
  void launch(const GameEntry& game);
  void updateNls(const GameEntry& game, NlsOption option);
  // Drops the game and deletes its folder, which must be a direct child of the games
  // folder; a symbolic link there is removed itself, never what it points to.
  void remove(const GameEntry& game);

 private:
  void save();

  LibraryPaths paths_;
  Clock now_;
  std::vector<GameEntry> games_;
  std::optional<GameEntry> activeGame_;
  bool showError_ = false;
  std::string errorMessage_;
  // Set while a damaged library file could not be kept aside: writing would lose it.
  bool saveBlocked_ = false;
  // What the library file was last written with.
  std::optional<std::string> savedBytes_;
};

}  // namespace zantho::launcher
