/*
 * Gives the engine a C interface. zantho_ios_create checks the C arguments, builds an App and
 * boxes it in a heap EngineHandle; that pointer is the opaque handle the host keeps. Every other
 * entry point maps the handle back through app_of, so a null handle turns each call into a no-op:
 * step reports 1, and finish_saves reports 0. zantho_ios_destroy deletes the box and the App with
 * it.
 */
#include "host/ios_host.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "host/app.hpp"
#include "screens/screen_keys.hpp"
#include "text_codec/text_codec.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// A heap box gives the host one stable void* while the App inside stays owned by a unique_ptr.
struct EngineHandle {
  std::unique_ptr<App> app;
};

App* app_of(void* handle) { return handle ? static_cast<EngineHandle*>(handle)->app.get() : nullptr; }

// Creation failures are printed to stderr with a fixed prefix, and the caller gets nullptr.
void fail(const std::string& message) { std::fprintf(stderr, "[ZANTHO-IOS] zantho_ios_create: %s\n", message.c_str()); }

// A C string as UTF-8 text.
Result<std::string> cstr_to_string(const char* s) {
  // The decode is used only as a UTF-8 check; on success the caller gets the original bytes
  // unchanged.
  if (!s) return Error("null string pointer");
  std::string text(s);
  auto decoded = text_codec::decode(Nls::UTF8, text);
  if (decoded.had_errors) return Error("invalid utf-8");
  return text;
}

}  // namespace

App* engine_app(void* handle) { return app_of(handle); }

}  // namespace zantho

using namespace zantho;

extern "C" void* zantho_ios_create(void* ui_view, uint32_t width_px, uint32_t height_px, const char* game_root,
                                   const char* nls, double native_scale) {
  try {
    // ui_view is taken below as a HostSurface*, so it must point at one built by the host; null is
    // refused first.
    if (!ui_view) {
      fail("ui_view is null");
      return nullptr;
    }
    auto root = cstr_to_string(game_root);
    if (!root) {
      fail("invalid game_root_path: " + root.error().to_string());
      return nullptr;
    }
    ZLOG_WARN("zantho::host::ios_host",
              "[ZANTHO-IOS] zantho_ios_create: game_root_path='{}', surface=({}x{}), native_scale_factor={}", *root,
              width_px, height_px, native_scale);
    auto nls_text = cstr_to_string(nls);
    if (!nls_text) {
      fail("invalid nls: " + nls_text.error().to_string());
      return nullptr;
    }
    // The text must name a known NLS; anything else fails creation.
    auto parsed = nls_from_str(*nls_text);
    if (!parsed) {
      fail("invalid NLS '" + *nls_text + "': " + parsed.error().to_string());
      return nullptr;
    }
    AppCreateParams params;
    params.surface = static_cast<HostSurface*>(ui_view);
    // A zero width or height is raised to 1, so 0x0 becomes a 1x1 surface.
    params.width_px = std::max(width_px, 1u);
    params.height_px = std::max(height_px, 1u);
    params.game_root = *root;
    params.nls = *parsed;
    params.native_scale = native_scale;
    auto app = App::create(params);
    if (!app) {
      fail("build failed: " + app.error().to_string());
      return nullptr;
    }
    auto handle = std::make_unique<EngineHandle>();
    handle->app = std::move(*app);
    // Ownership passes to the caller, who hands the pointer back to zantho_ios_destroy.
    return handle.release();
  } catch (const std::exception& e) {
    fail(std::string("build failed: ") + e.what());
    return nullptr;
  }
}

extern "C" void zantho_ios_destroy(void* handle) {
  if (!handle) return;
  // Taking the pointer back into a unique_ptr destroys the EngineHandle, and the App with it, at
  // the end of this scope.
  std::unique_ptr<EngineHandle> owned(static_cast<EngineHandle*>(handle));
}

extern "C" uint32_t zantho_ios_finish_saves(void* handle) {
  App* app = app_of(handle);
  return app ? app->finish_saves() : 0;
}

extern "C" uint32_t zantho_ios_step(void* handle, uint32_t ms) {
  App* app = app_of(handle);
  // A null handle reports 1, the same as a finished game, so the host's frame loop stops.
  return app ? app->host_step(ms) : 1;
}

extern "C" void zantho_ios_touch(void* handle, int32_t phase, double x, double y) {
  if (App* app = app_of(handle)) app->host_touch(phase, x, y);
}

extern "C" void zantho_ios_mouse_button(void* handle, int32_t button, int32_t phase, double x, double y) {
  if (App* app = app_of(handle)) app->host_mouse_button_ios(button, phase, x, y);
}

extern "C" void zantho_ios_mouse_wheel(void* handle, int32_t delta, double x, double y) {
  if (App* app = app_of(handle)) app->host_mouse_wheel_ios(delta, x, y);
}

extern "C" void zantho_ios_resize(void* handle, uint32_t width_px, uint32_t height_px) {
  if (App* app = app_of(handle)) app->resize(width_px, height_px);
}

extern "C" void zantho_ios_set_text_hidpi(void* handle, int32_t enabled) {
  if (App* app = app_of(handle)) app->set_text_hidpi_enabled(enabled != 0);
}

extern "C" void zantho_ios_key(void* handle, int32_t key) {
  App* app = app_of(handle);
  if (!app) return;
  // Codes that screen_key_from_code does not map are dropped here.
  if (auto k = screen_key_from_code(key)) app->host_key(*k);
}
