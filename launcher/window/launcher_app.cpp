/*
 * Runs the launcher's window: open brings up SDL video, a GL 3.3 core context and Dear ImGui, and
 * runOnce then drives one turn of the loop. While a game is active, a PlayerScreen takes every
 * event and frame; otherwise the library screen is drawn with ImGui. Actions taken while drawing,
 * such as Play or the player's exit, are queued with post and run at the start of the next turn,
 * before syncPlayer opens or closes the player to match the library's active game. The destructor
 * undoes the setup in reverse order.
 */
#include "launcher_app.hpp"

#include <imgui.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <fmt/format.h>

#include "platform/sdl/sdl_start.hpp"
#include "render/frame_dump.hpp"

// The GL calls the screenshot needs, from the loader the ImGui OpenGL backend carries.
#include <backends/imgui_impl_opengl3_loader.h>

namespace zantho::launcher {

namespace {

std::string hint_for(const LibraryPaths& paths) {
  return "Copy game folders into " + paths.gamesDir.string() + ", then tap Rescan.";
}

}  // namespace

LauncherApp::LauncherApp(const LibraryPaths& paths, const std::filesystem::path& settings, std::string hint)
    : library_(std::make_unique<GameLibrary>(paths)), settings_(settings), screen_(std::move(hint)) {
  // A problem loading the settings goes into the library's error report rather than stopping the
  // launch.
  if (!settings_.problem().empty()) library_->reportError(settings_.problem());
  // Seeding the value here keeps the first runOnce from passing an unchanged setting to the
  // player.
  lastTextHidpi_ = settings_.textHidpiEnabled();
}

Result<std::unique_ptr<LauncherApp>> LauncherApp::open(const LibraryPaths& paths,
                                                       const std::filesystem::path& settings, uint32_t width,
                                                       uint32_t height) {
  // new rather than make_unique, because the constructor is private.
  std::unique_ptr<LauncherApp> app(new LauncherApp(paths, settings, hint_for(paths)));
  // On failure the app is destroyed here, and the destructor undoes only the steps whose flag or
  // handle is set.
  if (auto st = app->initWindow(width, height); !st) return std::move(st).error().context("launcher window");
  return app;
}

Status LauncherApp::checkDisplay() {
  if (platform::start_sdl_subsystem(SDL_INIT_VIDEO) != 0) return Error(fmt::format("SDL video: {}", SDL_GetError()));
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver ? driver : "";
  // Video was started only to ask for the driver's name, and is quit again so SDL is left as it
  // was.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (name == "offscreen" || name == "dummy")
    return Error("no display was found (DISPLAY and WAYLAND_DISPLAY name none that opens), only SDL's \"" + name +
                 "\" video driver that shows nothing");
  return ok_status();
}

Status LauncherApp::initWindow(uint32_t width, uint32_t height) {
  if (platform::start_sdl_subsystem(SDL_INIT_VIDEO) != 0) return Error(fmt::format("SDL video: {}", SDL_GetError()));
  // Set straight away, so the destructor quits video even when a later step fails.
  videoStarted_ = true;
  // Touches also arrive as mouse events, which the ImGui library screen reacts to.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
  // The engine makes its own context on this window with the same wishes.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
  window_ = SDL_CreateWindow("zantho", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(width),
                             static_cast<int>(height),
                             SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return Error(fmt::format("SDL window: {}", SDL_GetError()));
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) return Error(fmt::format("GL 3.3 core context: {}", SDL_GetError()));
  SDL_GL_MakeCurrent(window_, context_);
  SDL_GL_SetSwapInterval(1);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing to remember between runs
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.FrameRounding = 6;
  style.PopupRounding = 8;
  style.WindowRounding = 8;
  // imguiStarted_ is set only when both backends started; after a half start their shutdown is
  // skipped, but the ImGui context is still destroyed.
  if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_) || !ImGui_ImplOpenGL3_Init("#version 330")) {
    return Error("imgui could not start on the window");
  }
  imguiStarted_ = true;
  return ok_status();
}

LauncherApp::~LauncherApp() {
  // The player goes first, while the window and GL context it draws on still exist.
  closePlayer();
  if (imguiStarted_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  // The context is checked rather than a flag, so a failure before CreateContext skips this.
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void LauncherApp::play(const GameEntry& game) {
  screen_.play(*library_, game, [this](std::function<void()> step) { post(std::move(step)); });
}

void LauncherApp::closePlayer() {
  if (!player_) return;
  // Read before the reset, because the player and its game entry go with it.
  const std::string failure = player_->startFailure();
  const std::string title = player_->game().title;
  player_.reset();  // the engine goes, and with it its context
  // The engine's context was current, so the launcher's must be made current again before ImGui
  // draws.
  SDL_GL_MakeCurrent(window_, context_);
  SDL_SetWindowTitle(window_, "zantho");
  if (!failure.empty()) library_->reportError("\"" + title + "\" did not start: " + failure + ".");
}

// Opens the player when the library has an active game, and closes it when that is cleared.
void LauncherApp::syncPlayer() {
  const auto& active = library_->activeGame();
  // The player closes when the active game is cleared or becomes another entry; in the second
  // case, the test below opens the new one in the same call.
  if (player_ && (!active || !(*active == player_->game()))) {
    closePlayer();
    screen_.playerDismissed();
  }
  if (!player_ && active) {
    // The exit callback posts a step instead of clearing at once, so the player is not destroyed
    // during its own frame; the next runOnce runs the step, and syncPlayer then closes it.
    player_ = std::make_unique<PlayerScreen>(window_, *active, settings_.textHidpiEnabled(), [this] {
      post([this] { library_->clearActiveGame(); });
    });
  }
}

Result<bool> LauncherApp::runOnce(const std::filesystem::path* screenshot) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    // Closing this window counts as quitting; a close event with another window ID is ignored.
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == SDL_GetWindowID(window_)))
      quit_ = true;
    // Each event goes either to the player or to ImGui, never to both.
    if (player_) player_->handleEvent(e);
    else ImGui_ImplSDL2_ProcessEvent(&e);
  }
  if (quit_) {
    // A running game is closed, and any start failure reported, before the loop ends.
    closePlayer();
    return false;
  }
  // Steps deferred by the last frame ("Play", the player's exit) run now, in order.
  std::vector<std::function<void()>> steps;
  // Swapping first means a step that posts another leaves it for the next turn instead of running
  // it in this one.
  steps.swap(posted_);
  for (auto& step : steps) step();
  syncPlayer();
  if (settings_.textHidpiEnabled() != lastTextHidpi_) {
    lastTextHidpi_ = settings_.textHidpiEnabled();
    // Only changes are passed on; a new player gets the current setting when it is made.
    if (player_) player_->setTextHidpiEnabled(lastTextHidpi_);
  }
  if (player_) {
    // The player draws and presents its own frame, so the library frame and the pacing below are
    // skipped.
    player_->frame();
    return true;
  }
  ZANTHO_CHECK(drawLibrary(screenshot));
  // Without a display that waits for the vertical blank, keep to about 60 frames a second.
  const uint64_t now = SDL_GetTicks64();
  // Example: 10 ms after the last frame it sleeps 6 ms; on the first frame, with lastFrameTicks_
  // at 0, it never waits.
  if (lastFrameTicks_ && now - lastFrameTicks_ < 16) SDL_Delay(static_cast<uint32_t>(16 - (now - lastFrameTicks_)));
  lastFrameTicks_ = SDL_GetTicks64();
  return true;
}

Status LauncherApp::drawLibrary(const std::filesystem::path* screenshot) {
  // When the screen's texts need glyphs the atlas lacks, update rebuilds the atlas, and the GL
  // font texture must be remade before NewFrame uses it.
  if (fonts_.update(screen_.texts(*library_))) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::PushFont(fonts_.fonts().body);
  screen_.draw(*library_, settings_, fonts_.fonts(), [this](std::function<void()> step) { post(std::move(step)); });
  ImGui::PopFont();
  ImGui::Render();
  int w = 0, h = 0;
  // The drawable size in pixels, which on a high-DPI window is larger than the window's size in
  // points.
  SDL_GL_GetDrawableSize(window_, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  Status written = ok_status();
  if (screenshot && w > 0 && h > 0) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Alignment 1 packs the rows with no padding, matching the w * 4 row size used below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom up; the picture's top down.
    std::vector<uint8_t> flipped(rgba.size());
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
      std::copy_n(rgba.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(h - 1 - y)), row,
                  flipped.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)));
    // Alpha is forced to opaque, so the PNG shows the frame as the screen does.
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    // The pixels are read before the swap, while the back buffer still holds this frame.
    written = frame_dump::write_png_rgba8(*screenshot, static_cast<uint32_t>(w), static_cast<uint32_t>(h), flipped);
  }
  // The swap happens whether or not the PNG was written, and written carries that result back.
  SDL_GL_SwapWindow(window_);
  return written;
}

}  // namespace zantho::launcher
