// The registry of text faces: four embedded faces and the custom faces found in the
// game's font folder, and the fallback sets the layout draws with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/font.hpp"
#include "text/font_directory.hpp"
#include "base/result.hpp"

namespace zantho {

struct LoadedFont {
  std::string name;  // family name from the name table, else from the file path
  std::string path;  // relative to the game folder, e.g. "font/MyFace.otf"
  Font font;

  // name equals, ASCII case ignored, the face name, its whole path or the path's file stem.
  bool matches_name(std::string_view name) const;
};

struct FontFallbackSet {
  Font primary;
  std::vector<Font> fallbacks;

  // The first face with a glyph for the character, the primary when none has one.
  const Font& for_char(char32_t character) const;
};

class FontEnumerator {
 public:
  // Fails only when the embedded MS Gothic does not parse.
  static Result<FontEnumerator> create();

  // Scans the game's font folder once at start-up. Broken or unreadable font files are
  // logged and skipped; only a folder that cannot be listed is an error.
  Status init_fontface(const FontDirectory& dir);

  Font get_font(int32_t id) const;
  std::optional<std::string> get_font_name(int32_t id) const;
  FontFallbackSet get_font_fallback_set(int32_t id) const;

  const std::vector<LoadedFont>& custom_faces() const { return custom_; }
  size_t custom_face_count() const { return custom_.size(); }

  std::string current_font_name = "MS Gothic";
  int32_t system_fontface_id = -2;

 private:
  explicit FontEnumerator(Font gothic, Font mincho, Font pgothic, Font pmincho)
      : default_(gothic), embedded_{gothic, mincho, pgothic, pmincho} {}
  std::optional<LoadedFont> load_font_file(const FontDirectory& dir, const std::string& folder,
                                           const FontDirEntry& entry) const;

  std::vector<LoadedFont> custom_;
  Font default_;
  Font embedded_[4];  // ids -2, -3, -4, -5
};

// Family name from a font file's name table, or nothing.
std::optional<std::string> font_family_name(std::span<const uint8_t> data);
// Bytes below 0x80 as themselves, others as '?'; trimmed; nothing when empty.
std::optional<std::string> decode_mac_roman_ascii_subset(std::span<const uint8_t> bytes);

}  // namespace zantho
