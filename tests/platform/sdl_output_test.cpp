#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sdl/sdl_output.hpp"

namespace zantho::platform {
namespace {

// Everything written to the process's standard error while `run` runs.
template <typename F>
std::string captureStderr(F&& run) {
  char name[] = "/tmp/zantho-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  EXPECT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(name);
  return text.str();
}

TEST(SdlOutput, NoSoundCardUnderAlsaFailsWithoutAlsasOwnErrorLines) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = before ? before : "";
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  bool opened = false;
  std::string reason;
  const std::string printed = captureStderr([&] {
    auto out = open_sdl_output(48000, [](std::span<float> buffer) { std::fill(buffer.begin(), buffer.end(), 0.0f); });
    opened = out.ok();
    if (!opened) reason = out.error().to_string();
  });
  if (before) ::setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  else ::unsetenv("SDL_AUDIODRIVER");
  if (opened) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace zantho::platform
