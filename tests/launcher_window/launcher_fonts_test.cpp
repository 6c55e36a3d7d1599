// The launcher's fonts, built into an atlas without a window.
#include <gtest/gtest.h>

#include <imgui.h>

#include "launcher_fonts.hpp"

namespace zantho::launcher {
namespace {

struct ImGuiContextScope {
  ImGuiContextScope() { ImGui::CreateContext(); }
  ~ImGuiContextScope() { ImGui::DestroyContext(); }
  ImGuiContextScope(const ImGuiContextScope&) = delete;
  ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;
};

// The ink of a glyph in the atlas, by quarter of its box.
struct Quarters {
  long top_left = 0, top_right = 0, bottom_left = 0, bottom_right = 0;
};

Quarters ink_of(const ImFontGlyph& g, const unsigned char* pixels, int width, int height) {
  const int x0 = static_cast<int>(g.U0 * width + 0.5f), x1 = static_cast<int>(g.U1 * width + 0.5f);
  const int y0 = static_cast<int>(g.V0 * height + 0.5f), y1 = static_cast<int>(g.V1 * height + 0.5f);
  const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
  Quarters q;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if ((x1 - x0) % 2 == 1 && x == mx) continue;  // the middle column belongs to neither side
      const long a = pixels[y * width + x];
      (y < my ? (x < mx ? q.top_left : q.top_right) : (x < mx ? q.bottom_left : q.bottom_right)) += a;
    }
  return q;
}

// The launcher shows paths and the \xNN of names that are not UTF-8: U+005C is a
// backslash there, leaning from top left to bottom right, not the upright yen
// sign that the Japanese face draws for it.
TEST(LauncherFonts, DrawTheBackslashAsABackslash) {
  ImGuiContextScope context;
  FontAtlasBuilder builder;
  ASSERT_TRUE(builder.update({"bad\\xff\\xfename", "\u00A5"}));
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  ASSERT_NE(pixels, nullptr);
  const LauncherFonts& fonts = builder.fonts();
  for (const ImFont* font : {fonts.body, fonts.headline, fonts.caption}) {
    ASSERT_NE(font, nullptr);
    SCOPED_TRACE(font->FontSize);
    const ImFontGlyph* backslash = font->FindGlyphNoFallback(0x5C);
    const ImFontGlyph* yen = font->FindGlyphNoFallback(0xA5);
    ASSERT_NE(backslash, nullptr);
    ASSERT_NE(yen, nullptr);
    const Quarters b = ink_of(*backslash, pixels, width, height);
    EXPECT_GT(b.top_left, 3 * b.top_right);
    EXPECT_GT(b.bottom_right, 3 * b.bottom_left);
    // The measure tells the two apart: the yen sign is as heavy on either side.
    const Quarters y = ink_of(*yen, pixels, width, height);
    EXPECT_LT(y.top_left, 3 * y.top_right);
    EXPECT_LT(y.bottom_right, 3 * y.bottom_left);
  }
}

}  // namespace
}  // namespace zantho::launcher
