// The full-window player: one engine on the launcher's window, fed by the window's
// mouse, finger and key events, stepped once per frame.
#pragma once

#include <SDL.h>

#include <functional>
#include <string>

#include "engine_bridge.hpp"
#include "finger_gestures.hpp"
#include "game_entry.hpp"
#include "player_controller.hpp"

namespace zantho::launcher {

class PlayerScreen {
 public:
  PlayerScreen(SDL_Window* window, const GameEntry& game, bool textHidpiEnabled, std::function<void()> onExit);
  // Destroys the engine, which writes the game's global save.
  ~PlayerScreen();
  PlayerScreen(const PlayerScreen&) = delete;
  PlayerScreen& operator=(const PlayerScreen&) = delete;

  void handleEvent(const SDL_Event& event);
  // One display refresh: a layout pass, then the step.
  void frame();
  void setTextHidpiEnabled(bool enabled) { controller_.setTextHidpiEnabled(enabled); }

  const GameEntry& game() const { return game_; }
  const std::string& startFailure() const { return controller_.startFailure(); }

 private:
  SDL_Window* window_;
  GameEntry game_;
  EngineBridge engine_;  // before the controller, which uses it until its end
  ZanthoPlayerViewController controller_;
  FingerGestures fingers_;
  double refreshSeconds_ = 1.0 / 60;
};

}  // namespace zantho::launcher
