// The engine's C entry points, as the launcher calls them.
#pragma once

#include <cstdint>

extern "C" {
void* zantho_ios_create(void* ui_view, uint32_t width_px, uint32_t height_px, const char* game_root,
                        const char* nls, double native_scale);
void zantho_ios_destroy(void* handle);
// Finishes the save writes in flight and writes the global save, as the
// destruction would; returns how many save writes failed in the run (0 for null).
// Called right before zantho_ios_destroy, which then writes nothing more.
uint32_t zantho_ios_finish_saves(void* handle);
uint32_t zantho_ios_step(void* handle, uint32_t ms);
void zantho_ios_touch(void* handle, int32_t phase, double x, double y);
void zantho_ios_mouse_button(void* handle, int32_t button, int32_t phase, double x, double y);
void zantho_ios_mouse_wheel(void* handle, int32_t delta, double x, double y);
void zantho_ios_resize(void* handle, uint32_t width_px, uint32_t height_px);
void zantho_ios_set_text_hidpi(void* handle, int32_t enabled);
// A key for the built-in screens: 0 Enter, 1 Esc, 2 up, 3 down, 4 left, 5 right;
// other codes are ignored, and so is every key while no screen is open.
void zantho_ios_key(void* handle, int32_t key);
}

namespace zantho {
class App;
// The engine behind a handle from zantho_ios_create (null for null), for the
// engine's own tools and tests.
App* engine_app(void* handle);
}  // namespace zantho
