/*
 * Builds a drawing surface with no window: an EGL context made current without any surface, and a
 * GL device drawing into one offscreen render target that serves as the screen.
 * create_headless_surface makes the context, then the device, then the target, and wraps any
 * failure with a context message. resize replaces the target and points the device at it again,
 * and present does nothing.
 */
#include "platform/egl/headless_surface.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#include <cstdlib>

#include "platform/gl/gl_device.hpp"

namespace zantho::platform {
namespace {

class EglContext {
 public:
  EglContext() = default;
  ~EglContext() {
    if (display_ != EGL_NO_DISPLAY) {
      // The context is released from the thread before it is destroyed.
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      // The display is one per process and other surfaces may still use it, so
      // it stays initialised (terminating it also unloads the driver with
      // allocations still live); the process end releases it.
    }
  }
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  Status create() {
    // Mesa's software rasteriser gives the same pixels on every machine.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display) {
      // The Mesa surfaceless platform is tried first through the extension entry point; when that
      // is missing or fails, the default display is used.
      display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY) return Error("no EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor)) {
      // Cleared so the destructor leaves a display that failed to initialise alone.
      display_ = EGL_NO_DISPLAY;
      return Error(fmt::format("eglInitialize failed (0x{:x})", eglGetError()));
    }
    if (!eglBindAPI(EGL_OPENGL_API)) return Error("EGL has no desktop OpenGL");
    // A surface type of 0 asks for no window or pixmap surface; when no config matches, the
    // context is created with a null config.
    const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, config_attrs, &config, 1, &count) || count < 1) config = nullptr;
    const EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, ctx_attrs);
    if (context_ == EGL_NO_CONTEXT) return Error(fmt::format("no GL 3.3 core context (0x{:x})", eglGetError()));
    // Made current with no draw or read surface, so all drawing has to go to framebuffer objects.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
      return Error(fmt::format("eglMakeCurrent failed (0x{:x})", eglGetError()));
    }
    return ok_status();
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

class HeadlessSurface : public render::HostSurface {
 public:
  Status init(uint32_t w, uint32_t h) {
    ZANTHO_CHECK(egl_.create());
    ZANTHO_TRY(device_, create_gl_device());
    return resize(w, h);
  }
  ~HeadlessSurface() override {
    // GL objects go before the context.
    screen_.reset();
    device_.reset();
  }

  render::RenderDevice& device() override { return *device_; }
  uint32_t width() const override { return screen_->width(); }
  uint32_t height() const override { return screen_->height(); }

  Status resize(uint32_t w, uint32_t h) override {
    // Sizes are raised to at least 1 because the device refuses zero-sized textures, so 0x480
    // becomes 1x480.
    ZANTHO_TRY(auto screen, device_->create_target(std::max(w, 1u), std::max(h, 1u)));
    screen_ = std::move(screen);
    // is_window false means read-backs are not flipped and the projection is not a window's.
    device_->set_surface_framebuffer(
        GlSurfaceFramebuffer{GlDevice::framebuffer_of(*screen_), screen_->width(), screen_->height(), false});
    return ok_status();
  }
  Status present() override { return ok_status(); }
  Result<std::vector<uint8_t>> read_back_rgba8() override { return device_->read_back_rgba8(*screen_); }

 private:
  EglContext egl_;
  std::unique_ptr<GlDevice> device_;
  std::unique_ptr<render::DeviceTarget> screen_;
};

}  // namespace

Result<std::unique_ptr<render::HostSurface>> create_headless_surface(uint32_t width, uint32_t height) {
  auto surface = std::make_unique<HeadlessSurface>();
  if (auto st = surface->init(width, height); !st.ok()) {
    return std::move(st).error().context("headless GL surface");
  }
  return std::unique_ptr<render::HostSurface>(std::move(surface));
}

}  // namespace zantho::platform
