/*
 * Caches glyph metrics and coverage keyed by face address, character, the pixel size's bit pattern
 * and whether coverage was wanted. A copy of each face is held, so an address stays tied to its
 * face until trim() drops it.
 */
#include "text/glyph_cache.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zantho {

size_t GlyphCache::Hash::operator()(const Key& k) const {
  return std::hash<const void*>{}(k.face) ^ (size_t{k.ch} * 0x9E3779B97F4A7C15ull) ^ (size_t{k.px} << 1) ^ k.mask;
}

const GlyphMetrics& GlyphCache::get(const Font& face, char32_t ch, float px, bool mask) {
  uint32_t bits;
  // The float's bits make the key exact: 12.0 and 12.5 are separate entries, with no rounding.
  std::memcpy(&bits, &px, sizeof bits);
  const Key key{face.face_key(), ch, bits, mask};
  if (auto it = map_.find(key); it != map_.end()) return it->second;
  // A rendered glyph answers a request for its metrics alone.
  if (!mask) {
    if (auto it = map_.find(Key{key.face, ch, bits, true}); it != map_.end()) return it->second;
  }
  if (std::none_of(faces_.begin(), faces_.end(), [&](const Font& f) { return f.same_face(face); }))
    faces_.push_back(face);
  auto [it, added] = map_.emplace(key, Font::glyph_metrics_internal(face, ch, mask, px));
  bytes_ += it->second.coverage.size();
  return it->second;
}

void GlyphCache::trim() {
  for (size_t i = 0; i < faces_.size();) {
    // More than one sharer means something besides the cache still holds the face; otherwise its
    // glyphs are dropped.
    if (faces_[i].sharers() > 1) {
      ++i;
      continue;
    }
    const void* gone = faces_[i].face_key();
    std::erase_if(map_, [&](const auto& entry) {
      if (entry.first.face != gone) return false;
      bytes_ -= entry.second.coverage.size();
      return true;
    });
    faces_.erase(faces_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // After the per-face removal, passing either budget clears everything.
  if (bytes_ <= kBudgetBytes && map_.size() <= kBudgetGlyphs) return;
  map_.clear();
  faces_.clear();
  bytes_ = 0;
}

}  // namespace zantho
