#include "text/glyph_cache.hpp"

#include <cstring>
#include <functional>

namespace zantho {

size_t GlyphCache::Hash::operator()(const Key& k) const {
  return std::hash<const void*>{}(k.face) ^ (size_t{k.ch} * 0x9E3779B97F4A7C15ull) ^ (size_t{k.px} << 1) ^ k.mask;
}

const GlyphMetrics& GlyphCache::get(const Font& face, char32_t ch, float px, bool mask) {
  uint32_t bits;
  std::memcpy(&bits, &px, sizeof bits);
  const Key key{face.face_key(), ch, bits, mask};
  if (auto it = map_.find(key); it != map_.end()) return it->second.glyph;
  // A rendered glyph answers a request for its metrics alone.
  if (!mask) {
    if (auto it = map_.find(Key{key.face, ch, bits, true}); it != map_.end()) return it->second.glyph;
  }
  auto [it, added] = map_.emplace(key, Entry{face, Font::glyph_metrics_internal(face, ch, mask, px)});
  bytes_ += it->second.glyph.coverage.size();
  return it->second.glyph;
}

void GlyphCache::trim() {
  if (bytes_ <= kBudgetBytes && map_.size() <= kBudgetGlyphs) return;
  map_.clear();
  bytes_ = 0;
}

}  // namespace zantho
