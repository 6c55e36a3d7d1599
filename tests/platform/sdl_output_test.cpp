/*
 * Checks that opening SDL audio under the ALSA driver without a sound device fails with a reason
 * and leaves no "ALSA lib" line on stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sdl/sdl_output.hpp"
#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace zantho::platform {
namespace {

using test::captureStderr;
using test::ScopedEnv;

TEST(SdlOutput, NoSoundCardUnderAlsaFailsWithoutAlsasOwnErrorLines) {
  bool opened = false;
  std::string reason;
  const std::string printed = captureStderr([&] {
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    // The callback only writes silence, because the test looks at nothing but the open result.
    auto out = open_sdl_output(48000, [](std::span<float> buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); });
    opened = out.ok();
    if (!opened) reason = out.error().to_string();
  });
  // With a device present, the failure path cannot be reached, so the test skips.
  if (opened) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace zantho::platform
