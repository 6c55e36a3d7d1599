// Shared helpers of the screen tests: the embedded face, pixel probes on a
// drawn picture, and an optional PNG of it for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "render/frame_dump.hpp"
#include "screens/screen_canvas.hpp"
#include "text/embedded_fonts.hpp"

namespace zantho::test {

inline std::optional<Font> gothic() { return Font::from_static(embedded_fonts::ms_gothic()); }

struct Picture {
  std::vector<uint8_t> rgba;
  uint32_t w = 0;
  uint32_t h = 0;
  screens::Rgba at(int32_t x, int32_t y) const {
    const size_t i = (size_t(y) * w + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  // Pixels in the surface rectangle that differ from `fill` (text drawn there).
  int inked(const screens::SRect& r, screens::Rgba fill) const {
    int n = 0;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x) n += at(x, y) != fill;
    return n;
  }
};

// ZANTHO_SCREEN_DUMP_DIR set: the picture is also written there as NAME.png.
inline void maybe_dump(const Picture& p, const std::string& name) {
  const char* dir = std::getenv("ZANTHO_SCREEN_DUMP_DIR");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(frame_dump::write_png_rgba8(std::filesystem::path(dir) / (name + ".png"), p.w, p.h, p.rgba).ok());
}

}  // namespace zantho::test
