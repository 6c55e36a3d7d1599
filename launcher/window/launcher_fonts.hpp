// The screens' fonts: the engine's embedded proportional Gothic face with a Chinese face merged in
// when one is installed (which also draws the backslash, a yen sign in the Gothic face),
// rasterised only for the characters on screen so that CJK titles cost a small atlas.
// Rebuilt when a new character appears.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace zantho::launcher {

struct LauncherFonts {
  ImFont* body = nullptr;      // default text
  ImFont* headline = nullptr;  // the app name and tile titles
  ImFont* caption = nullptr;   // badges and paths
};

class FontAtlasBuilder {
 public:
  // Ensures every character of the texts is in the atlas; returns true when the atlas
  // was rebuilt (the renderer must upload it again). Call before a frame begins.
  bool update(const std::vector<std::string_view>& texts);
  const LauncherFonts& fonts() const { return fonts_; }

 private:
  std::u32string covered_;  // sorted
  ImVector<ImWchar> ranges_;         // the atlas refers to these while it lives
  ImVector<ImWchar> gothic_ranges_;  // the same less what the Gothic face draws wrongly
  LauncherFonts fonts_;
  bool built_ = false;
};

}  // namespace zantho::launcher
