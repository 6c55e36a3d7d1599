// Glyphs measured and rendered by the text slots, kept between layouts: slots and
// frames repeat the same characters at the same sizes, and FreeType's outline
// rasteriser costs more than placing the mask does.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "text/font.hpp"

namespace zantho {

class GlyphCache {
 public:
  // The glyph of ch in face at pixel size px; with mask, its coverage too. The
  // reference stays valid until trim().
  const GlyphMetrics& get(const Font& face, char32_t ch, float px, bool mask);
  // Called between layouts: forgets the glyphs of faces nobody else holds any more,
  // and empties the cache once it passes its budget.
  void trim();

  // Coverage bytes and glyphs held before trim() empties the cache.
  static constexpr uint64_t kBudgetBytes = uint64_t{16} << 20;
  static constexpr size_t kBudgetGlyphs = 8192;

  size_t size() const { return map_.size(); }

 private:
  struct Key {
    const void* face;
    char32_t ch;
    uint32_t px;
    bool mask;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, GlyphMetrics, Hash> map_;
  // One copy of each face with glyphs here, so a face's address is not reused for
  // another while its glyphs are kept.
  std::vector<Font> faces_;
  uint64_t bytes_ = 0;
};

}  // namespace zantho
