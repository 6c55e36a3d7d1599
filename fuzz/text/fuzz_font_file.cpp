// A game's font file is outside input: parsing its name table and loading and drawing
// glyphs from it must never read out of bounds or crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/font.hpp"
#include "text/font_enumerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)zantho::font_family_name(bytes);
  auto font = zantho::Font::from_vec(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  if (!font) return 0;
  (void)font->ascent();
  for (char32_t c : {U'A', U'a', U'あ', U' ', char32_t{0}}) {
    (void)font->glyph_id(c);
    (void)zantho::Font::glyph_metrics_internal(*font, c, true, 24.0f);
  }
  return 0;
}
