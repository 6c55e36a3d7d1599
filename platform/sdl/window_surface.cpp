/*
 * Gives the renderer an SDL window with an OpenGL 3.3 core context. init starts SDL video and
 * creates a window this object owns, while the second factory adopts a host window instead. Both
 * paths end in attach, which makes the context, the GL device and the first size. video_started_
 * and owns_window_ record what must be undone, so the destructor releases only what was acquired,
 * even after a failed init.
 */
#include "platform/sdl/window_surface.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include "platform/gl/gl_device.hpp"
#include "platform/sdl/sdl_start.hpp"

namespace zantho::platform {
namespace {

class WindowSurface : public render::HostSurface {
 public:
  WindowSurface() = default;
  ~WindowSurface() override {
    device_.reset();  // GL objects go before the context
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_ && owns_window_) SDL_DestroyWindow(window_);
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  Status init(const std::string& title, uint32_t w, uint32_t h) {
    if (start_sdl_subsystem(SDL_INIT_VIDEO) != 0) return Error(fmt::format("SDL video: {}", SDL_GetError()));
    video_started_ = true;
    // These GL attributes are set before SDL_CreateWindow because SDL picks the window's pixel
    // format from the attributes in force when the window is created.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, static_cast<int>(w),
                               static_cast<int>(h), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return Error(fmt::format("SDL window: {}", SDL_GetError()));
    // From here on the destructor destroys the window. An adopted window leaves this false and is
    // never destroyed.
    owns_window_ = true;
    return attach(window_, title);
  }

  // A GL context on a window someone else made (with SDL_WINDOW_OPENGL) and keeps.
  Status attach(SDL_Window* window, const std::string& title) {
    window_ = window;
    if (!title.empty()) SDL_SetWindowTitle(window_, title.c_str());
    // Repeated here so that a host-made window also gets a 3.3 core context. These attributes take
    // effect at SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return Error(fmt::format("GL 3.3 core context: {}", SDL_GetError()));
    // A swap interval of 1 makes present() wait for vertical blank.
    SDL_GL_SetSwapInterval(1);
    // If this fails, the context already exists and the destructor deletes it.
    ZANTHO_TRY(device_, create_gl_device());
    return update_size();
  }

  render::RenderDevice& device() override { return *device_; }
  uint32_t width() const override { return width_; }
  uint32_t height() const override { return height_; }
  // The window's own size changes with the user; this only re-reads it.
  Status resize(uint32_t, uint32_t) override { return update_size(); }
  Status present() override {
    SDL_GL_SwapWindow(window_);
    return ok_status();
  }
  Result<std::vector<uint8_t>> read_back_rgba8() override { return read_gl_surface(*device_); }

 private:
  Status update_size() {
    int w = 0, h = 0;
    // The drawable size is in pixels, so on a high-DPI window it can be larger than the window
    // size. A zero dimension is raised to 1.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    width_ = static_cast<uint32_t>(std::max(w, 1));
    height_ = static_cast<uint32_t>(std::max(h, 1));
    // Framebuffer 0 is the window's default framebuffer. The device is told the new size each time
    // it is re-read.
    device_->set_surface_framebuffer(GlSurfaceFramebuffer{0, width_, height_, true});
    return ok_status();
  }

  SDL_Window* window_ = nullptr;
  bool owns_window_ = false;
  SDL_GLContext context_ = nullptr;
  bool video_started_ = false;
  std::unique_ptr<GlDevice> device_;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace

Result<std::unique_ptr<render::HostSurface>> create_window_surface(const std::string& title, uint32_t width,
                                                                   uint32_t height) {
  auto s = std::make_unique<WindowSurface>();
  // On failure the surface is destroyed here, which releases whatever init had acquired, and the
  // error gains the window-surface context.
  if (auto st = s->init(title, width, height); !st.ok()) return std::move(st).error().context("window surface");
  return std::unique_ptr<render::HostSurface>(std::move(s));
}

Result<std::unique_ptr<render::HostSurface>> create_window_surface_on(void* native_window, const std::string& title) {
  if (!native_window) return Error("window surface: no window");
  auto s = std::make_unique<WindowSurface>();
  if (auto st = s->attach(static_cast<SDL_Window*>(native_window), title); !st.ok())
    return std::move(st).error().context("window surface");
  return std::unique_ptr<render::HostSurface>(std::move(s));
}

}  // namespace zantho::platform
