#include "launcher_fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "text/embedded_fonts.hpp"
#include "text_codec/unicode.hpp"

namespace zantho::launcher {

namespace {

// Debian's WenQuanYi Micro Hei: simplified and traditional Chinese that the Japanese face lacks.
constexpr const char* kChineseFace = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The Chinese face, merged after the Gothic one, fills only what the Gothic ranges leave out.
ImFont* add_face(ImFontAtlas& atlas, float size, const ImWchar* gothic_ranges, const ImWchar* ranges,
                 bool with_chinese) {
  const auto gothic = embedded_fonts::ms_pgothic();
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the face lives in the program image
  config.OversampleH = 1;
  config.PixelSnapH = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(gothic.data()), static_cast<int>(gothic.size()),
                                            size, &config, gothic_ranges);
  if (with_chinese) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.OversampleH = 1;
    merge.PixelSnapH = true;
    atlas.AddFontFromFileTTF(kChineseFace, size, &merge, ranges);
  }
  return font;
}

}  // namespace

bool FontAtlasBuilder::update(const std::vector<std::string_view>& texts) {
  std::u32string wanted = covered_;
  for (std::string_view text : texts)
    for (char32_t c : text_codec::code_points(text))
      if (c >= 0x20 && c <= 0xFFFF) wanted.push_back(c);  // the atlas keys glyphs by 16-bit code
  for (char32_t c = 0x20; c < 0x7F; ++c) wanted.push_back(c);
  wanted.push_back(0x2026);  // the ellipsis of clipped text
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (built_ && wanted == covered_) return false;
  covered_ = std::move(wanted);

  std::error_code ec;
  const bool chinese = std::filesystem::exists(kChineseFace, ec);
  // The Gothic face draws U+005C as a yen sign, as Japanese faces do; the launcher's
  // own texts (paths, the \xNN of names that are not UTF-8) mean a backslash, which
  // the Chinese face draws.
  constexpr char32_t kBackslash = 0x5C;
  ImFontGlyphRangesBuilder builder, gothic_builder;
  for (char32_t c : covered_) {
    builder.AddChar(static_cast<ImWchar>(c));
    if (!(chinese && c == kBackslash)) gothic_builder.AddChar(static_cast<ImWchar>(c));
  }
  static_assert(sizeof(ImWchar) == 2);
  ranges_.clear();
  builder.BuildRanges(&ranges_);
  gothic_ranges_.clear();
  gothic_builder.BuildRanges(&gothic_ranges_);
  const ImWchar* ranges = ranges_.Data;
  const ImWchar* gothic_ranges = gothic_ranges_.Data;

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  fonts_.body = add_face(atlas, 16.0f, gothic_ranges, ranges, chinese);
  fonts_.headline = add_face(atlas, 19.0f, gothic_ranges, ranges, chinese);
  fonts_.caption = add_face(atlas, 13.0f, gothic_ranges, ranges, chinese);
  atlas.Build();
  built_ = true;
  return true;
}

}  // namespace zantho::launcher
