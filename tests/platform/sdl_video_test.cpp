#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/player_window.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace zantho::platform {
namespace {

using test::ScopedEnv;

// A display named that does not open, outside a desktop session: SDL falls through
// its drivers, and the Wayland one has libwayland say that XDG_RUNTIME_DIR is not set.
// The player says "no display" in its own words; nothing of SDL's reaches the user.
TEST(SdlVideo, AMissingDisplayIsFoundWithoutTheLinesOfSdlOrTheLibrariesUnderIt) {
  ScopedEnv display("DISPLAY", ":65000");
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv socket("WAYLAND_SOCKET", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
  ScopedEnv asked("ZANTHO_SDL_LOG", std::nullopt);
  bool available = true;
  const std::string printed = test::captureStderr([&] { available = display_available(); });
  EXPECT_FALSE(available);
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace zantho::platform
