// The library screen: the header (name, "Text HiDPI", "Rescan"), the hint, the grid
// of game tiles with their badge, title, path, "Play", "NLS" and "Remove", the
// "Launching…" overlay, and the alerts. Drawn with Dear ImGui every frame from the
// library's current state; it keeps no game data of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_library.hpp"
#include "launcher_fonts.hpp"
#include "launcher_settings.hpp"

namespace zantho::launcher {

class LibraryScreen {
 public:
  // Runs a step after the current frame, as a deferred call on the main loop.
  using Post = std::function<void(std::function<void()>)>;

  explicit LibraryScreen(std::string hint) : hint_(std::move(hint)) {}

  void draw(GameLibrary& library, LauncherSettings& settings, const LauncherFonts& fonts, const Post& post);

  // What "Play" does: the overlay at once, the launch after this frame.
  void play(GameLibrary& library, const GameEntry& game, const Post& post);
  // The player closed.
  void playerDismissed() { isLaunching_ = false; }
  bool isLaunching() const { return isLaunching_; }

  // Every text the screen may show, for the font atlas.
  std::vector<std::string_view> texts(const GameLibrary& library) const;

 private:
  void drawHeader(GameLibrary& library, LauncherSettings& settings, const LauncherFonts& fonts);
  void drawTile(GameLibrary& library, const GameEntry& game, const LauncherFonts& fonts, const Post& post);
  void drawLaunching(const LauncherFonts& fonts);
  void drawAlerts(GameLibrary& library);

  std::string hint_;
  bool isLaunching_ = false;
  std::optional<GameEntry> removeAsked_;  // waiting for the user's answer
  bool openRemove_ = false;
};

}  // namespace zantho::launcher
