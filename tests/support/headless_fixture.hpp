// A headless GL surface shared by the render tests; they skip, with the reason,
// where no EGL context can be made.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/egl/headless_surface.hpp"

namespace zantho::test {

class HeadlessGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (surface_ || !failure_.empty()) return;
    auto s = platform::create_headless_surface(64, 64);
    if (s.ok()) {
      surface_ = std::move(s).value().release();
    } else {
      failure_ = s.error().to_string();
    }
  }
  void SetUp() override {
    if (!surface_) GTEST_SKIP() << "no headless GL: " << failure_;
  }
  static render::HostSurface& surface() { return *surface_; }
  static render::RenderDevice& device() { return surface_->device(); }

  // One surface for the whole process: contexts are costly and tests run in order.
  static inline render::HostSurface* surface_ = nullptr;
  static inline std::string failure_;
};

}  // namespace zantho::test
