// The launcher's window and main loop: the library screen drawn with Dear ImGui on
// an OpenGL 3.3 context, and while a game plays the full-window player in its place.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "game_library.hpp"
#include "launcher_fonts.hpp"
#include "launcher_settings.hpp"
#include "library_screen.hpp"
#include "player_screen.hpp"
#include "base/result.hpp"

namespace zantho::launcher {

class LauncherApp {
 public:
  // Fails (never exits) when there is no display or no OpenGL 3.3 context.
  static Result<std::unique_ptr<LauncherApp>> open(const LibraryPaths& paths, const std::filesystem::path& settings,
                                                   uint32_t width = 1280, uint32_t height = 800);
  // Fails when SDL finds no display to open a window on, only a surface in memory
  // ("offscreen", "dummy"), where a window would run unseen. Leaves SDL as it was.
  static Status checkDisplay();
  // Closes a running game first, which writes its global save.
  ~LauncherApp();
  LauncherApp(const LauncherApp&) = delete;
  LauncherApp& operator=(const LauncherApp&) = delete;

  // One turn of the main loop: the waiting events, the deferred steps, one frame.
  // When `screenshot` names a file, the library frame drawn is also written there as a
  // PNG. False once the window has been closed.
  Result<bool> runOnce(const std::filesystem::path* screenshot = nullptr);

  GameLibrary& library() { return *library_; }
  LibraryScreen& screen() { return screen_; }
  bool playing() const { return player_ != nullptr; }
  // What the tile's "Play" does.
  void play(const GameEntry& game);

 private:
  LauncherApp(const LibraryPaths& paths, const std::filesystem::path& settings, std::string hint);
  Status initWindow(uint32_t width, uint32_t height);
  void post(std::function<void()> step) { posted_.push_back(std::move(step)); }
  void syncPlayer();
  void closePlayer();
  Status drawLibrary(const std::filesystem::path* screenshot);

  std::unique_ptr<GameLibrary> library_;
  LauncherSettings settings_;
  LibraryScreen screen_;
  FontAtlasBuilder fonts_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool videoStarted_ = false;
  bool imguiStarted_ = false;
  std::unique_ptr<PlayerScreen> player_;
  bool lastTextHidpi_ = true;
  std::vector<std::function<void()>> posted_;
  bool quit_ = false;
  uint64_t lastFrameTicks_ = 0;
};

}  // namespace zantho::launcher
