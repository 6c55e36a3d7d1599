/*
 * Runs one game over the whole launcher SDL window. Construction builds the engine bridge, the
 * player view controller on top of it and a finger-gesture tracker on the controller's view, then
 * tells the controller the view appeared. handleEvent turns SDL mouse, wheel, key and finger
 * events into calls on the view's callbacks, the controller or the tracker. frame() passes the
 * window size and pixel scale, then the current time and refresh period, on each refresh. SDL's
 * mouse copies of touches stay off while the player exists, and the destructor turns them back on
 * after the controller hears that the view is going away.
 */
#include "player_screen.hpp"

#include "platform/sdl/screen_keys.hpp"

namespace zantho::launcher {

PlayerScreen::PlayerScreen(SDL_Window* window, const GameEntry& game, bool textHidpiEnabled,
                           std::function<void()> onExit)
    : window_(window),
      game_(game),
      engine_(window),
      controller_(game.rootPath, GameEntry::normalizeNls(game.nls), textHidpiEnabled, std::move(onExit), engine_),
      fingers_(controller_.view()) {
  SDL_DisplayMode mode{};
  // The refresh period comes from the display mode when SDL reports one, so 120 Hz gives 1/120
  // seconds; otherwise it stays at 1/60.
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) refreshSeconds_ = 1.0 / mode.refresh_rate;
  // Touches come as finger events only; SDL's mouse copies of them would count twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  controller_.viewDidAppear();
}

PlayerScreen::~PlayerScreen() {
  controller_.viewWillDisappear();
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
}

void PlayerScreen::handleEvent(const SDL_Event& e) {
  ZanthoMetalView& view = controller_.view();
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      // Phases are 0 for down, 1 for move and 2 for up; the left button drives the touch callback,
      // and the right one the mouse-button callback as button 1.
      const int32_t phase = e.type == SDL_MOUSEBUTTONDOWN ? 0 : 2;
      if (e.button.button == SDL_BUTTON_LEFT && view.onTouch) view.onTouch(phase, e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_RIGHT && view.onMouseButton)
        view.onMouseButton(1, phase, e.button.x, e.button.y);
      break;
    }
    case SDL_MOUSEMOTION:
      // The pointer places the cursor, held or not.
      if (e.motion.which != SDL_TOUCH_MOUSEID && view.onTouch) view.onTouch(1, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) break;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      // A flipped wheel is negated so the same physical direction gives the same sign; the
      // position is the pointer's current one.
      const int32_t delta = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (view.onMouseWheel) view.onMouseWheel(delta, x, y);
      break;
    }
    case SDL_KEYDOWN:
      // The keys the player window answers, for the built-in screens.
      if (auto key = platform::screen_key_for(e.key.keysym.sym)) controller_.keyPressed(*key);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are fractions of the window.
      const double x = static_cast<double>(e.tfinger.x) * ww, y = static_cast<double>(e.tfinger.y) * wh;
      const int64_t id = static_cast<int64_t>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERDOWN) fingers_.fingerDown(id, x, y, e.tfinger.timestamp);
      if (e.type == SDL_FINGERMOTION) fingers_.fingerMove(id, x, y, e.tfinger.timestamp);
      if (e.type == SDL_FINGERUP) fingers_.fingerUp(id, x, y, e.tfinger.timestamp);
      break;
    }
    default:
      break;
  }
}

void PlayerScreen::frame() {
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GL_GetDrawableSize(window_, &pw, &ph);
  // scale is drawable pixels per window unit: a 1600-pixel drawable in an 800-wide window gives 2,
  // and a zero-width window gives 1.
  const double scale = ww > 0 ? static_cast<double>(pw) / ww : 1.0;
  controller_.viewDidLayoutSubviews(ww, wh, scale);
  const double now = static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
  controller_.onDisplayLink(now, refreshSeconds_);
}

}  // namespace zantho::launcher
