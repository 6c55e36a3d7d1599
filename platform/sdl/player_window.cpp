/*
 * Opens an SDL window that asks for an OpenGL 3.3 core, double-buffered, sRGB-capable context, and
 * turns SDL's event queue into WindowEvent values. open starts video through start_video, which
 * fails without a display variable or when SDL falls back to a driver that shows nothing, unless
 * the user named the driver. The destructor destroys the window and quits video only as far as
 * open got. Size and scale queries ask SDL afresh on each call. poll drains the queue, dropping
 * the mouse copies SDL makes of touches.
 */
#include "platform/sdl/player_window.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sdl/screen_keys.hpp"
#include "platform/sdl/sdl_start.hpp"

namespace zantho::platform {
namespace {

// window_ is a void* so the header needs no SDL types; this casts it back.
SDL_Window* sdl(void* w) { return static_cast<SDL_Window*>(w); }

// An empty value counts as unset, so DISPLAY= with nothing after it does not count as a display.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL falls back to drivers that show nothing ("offscreen", "dummy") when there
// is no display; the player then runs headless instead. A driver the user
// names in SDL_VIDEODRIVER is taken as asked.
Status start_video() {
  const bool chosen = env_set("SDL_VIDEODRIVER");
  // With no driver named, an X11 or Wayland variable must be present before SDL is started at all.
  if (!chosen && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return Error("no display");
  if (start_sdl_subsystem(SDL_INIT_VIDEO) != 0) return Error(fmt::format("SDL video: {}", SDL_GetError()));
  // SDL_GetCurrentVideoDriver can return null, which becomes an empty name here.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!chosen && (driver == "offscreen" || driver == "dummy")) {
    // Undoes the start just made, so a refused driver leaves video as it was.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error("no display");
  }
  return ok_status();
}

}  // namespace

bool display_available() {
  // A probe only: video is started and released again at once.
  if (!start_video()) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

Result<std::unique_ptr<PlayerWindow>> PlayerWindow::open(const std::string& title, uint32_t width,
                                                         uint32_t height) {
  // Touches arrive as finger events; SDL's mouse copies of them would count twice.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  std::unique_ptr<PlayerWindow> w(new PlayerWindow());
  ZANTHO_CHECK(start_video());
  // Set only after a successful start, so a failed start_video makes the destructor skip
  // SDL_QuitSubSystem.
  w->video_started_ = true;
  // The pixel format is chosen with the window, so the GL wishes go first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
  // Width and height are clamped to 1..16384, so 0 becomes 1 and 20000 becomes 16384.
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(std::clamp(width, 1u, 16384u)),
                                static_cast<int>(std::clamp(height, 1u, 16384u)),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // Returning drops w, whose destructor quits the video it started.
  if (!w->window_) return Error(fmt::format("SDL window: {}", SDL_GetError()));
  return w;
}

PlayerWindow::~PlayerWindow() {
  if (window_) SDL_DestroyWindow(sdl(window_));
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t PlayerWindow::pixel_width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
  // The drawable can be larger than the window on high-DPI screens; a zero size still reports 1.
  return static_cast<uint32_t>(std::max(w, 1));
}

uint32_t PlayerWindow::pixel_height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(sdl(window_), &w, &h);
  return static_cast<uint32_t>(std::max(h, 1));
}

double PlayerWindow::native_scale() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl(window_), &w, &h);
  // An 800-point window with a 1600-pixel drawable gives 2.0; a zero width gives 1.0.
  return w > 0 ? static_cast<double>(pixel_width()) / w : 1.0;
}

int PlayerWindow::refresh_rate() const {
  SDL_DisplayMode mode{};
  // SDL reports 0 when the rate is unknown, which also falls back to 60.
  if (SDL_GetWindowDisplayMode(sdl(window_), &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 60;
}

std::vector<WindowEvent> PlayerWindow::poll() {
  std::vector<WindowEvent> out;
  SDL_Event e;
  int ww = 1, wh = 1;
  // Read once and again after each resize, so finger positions use the size current at that event.
  SDL_GetWindowSize(sdl(window_), &ww, &wh);
  while (SDL_PollEvent(&e)) {
    WindowEvent ev;
    switch (e.type) {
      case SDL_QUIT:
        ev.kind = WindowEvent::Kind::Quit;
        out.push_back(ev);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          ev.kind = WindowEvent::Kind::Quit;
          out.push_back(ev);
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          ev.kind = WindowEvent::Kind::Resized;
          out.push_back(ev);
          SDL_GetWindowSize(sdl(window_), &ww, &wh);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // Mouse events with SDL_TOUCH_MOUSEID are SDL's copies of touches, already reported as
        // finger events.
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (e.button.button == SDL_BUTTON_LEFT) {
          // The left button is the touch.
          left_down_ = down;
          ev.kind = WindowEvent::Kind::Touch;
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
          ev.kind = WindowEvent::Kind::MouseButton;
          ev.button = 1;
        } else {
          break;
        }
        ev.phase = down ? 0 : 2;
        ev.x = e.button.x;
        ev.y = e.button.y;
        out.push_back(ev);
        break;
      }
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        // A moved touch only places the cursor, held or not.
        ev.kind = WindowEvent::Kind::Touch;
        ev.phase = 1;
        ev.x = e.motion.x;
        ev.y = e.motion.y;
        out.push_back(ev);
        break;
      case SDL_MOUSEWHEEL: {
        // Horizontal-only scrolling (y of 0) is dropped.
        if (e.wheel.which == SDL_TOUCH_MOUSEID || e.wheel.y == 0) break;
        int x = 0, y = 0;
        // Positions wheel events at the current mouse position.
        SDL_GetMouseState(&x, &y);
        ev.kind = WindowEvent::Kind::Wheel;
        // A flipped wheel with y 1 gives delta -1, keeping positive away from the user.
        ev.delta = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        ev.x = x;
        ev.y = y;
        out.push_back(ev);
        break;
      }
      case SDL_KEYDOWN: {
        // Only the keys the built-in screens answer.
        const std::optional<int32_t> key = screen_key_for(e.key.keysym.sym);
        if (!key) break;
        ev.kind = WindowEvent::Kind::Key;
        ev.key = *key;
        out.push_back(ev);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        ev.kind = WindowEvent::Kind::Touch;
        // FINGERDOWN gives phase 0, FINGERMOTION 1, FINGERUP 2.
        ev.phase = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
        // Finger positions are normalised to the window.
        ev.x = static_cast<double>(e.tfinger.x) * ww;
        ev.y = static_cast<double>(e.tfinger.y) * wh;
        out.push_back(ev);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace zantho::platform
