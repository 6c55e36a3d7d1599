// One parsed TrueType/OpenType face (face 0 of its data), shared and reference-counted.
// Glyph metrics and coverage masks come from FreeType at a pixel size measured from
// descender to ascender, not the em size.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho {

struct GlyphMetrics {
  uint64_t width = 0;   // mask columns
  uint64_t height = 0;  // mask rows
  int32_t left = 0;     // mask column 0 relative to the pen
  int32_t bottom = 0;   // the row just below the mask, negated, relative to the baseline
  float advance = 0.0f;
  std::vector<uint8_t> coverage;  // width x height, row-major; empty unless asked for
};

class Font {
 public:
  // Over bytes that outlive the program (the embedded faces).
  static std::optional<Font> from_static(std::span<const uint8_t> bytes);
  // Over bytes the face keeps.
  static std::optional<Font> from_vec(std::vector<uint8_t> bytes);
  // As from_vec, with the parser's complaint on failure.
  static Result<Font> parse_vec(std::vector<uint8_t> bytes);

  // 0 when the face has no glyph for the character.
  uint32_t glyph_id(char32_t character) const;
  // Unscaled, in font units; descent is negative.
  int32_t ascent() const;
  int32_t descent() const;
  // ascent - descent, at least 1 (a broken face must not divide by zero).
  int32_t line_units() const;

  static GlyphMetrics glyph_metrics_internal(const Font& font, char32_t character, bool with_mask, float px);

  // Masks above this many pixels are not rendered (metrics only): a huge pixel size
  // must not allocate gigabytes.
  static constexpr uint64_t kMaxMaskPixels = uint64_t{1} << 26;

  // Same underlying face.
  bool same_face(const Font& other) const { return face_ == other.face_; }
  // Identifies the face for caches keyed by face.
  const void* face_key() const { return face_.get(); }
  // How many Font values share the face: a cache holding one copy sees 1 once
  // everyone else has dropped it.
  long sharers() const { return face_.use_count(); }

  struct Face;

 private:
  explicit Font(std::shared_ptr<Face> face) : face_(std::move(face)) {}
  static Result<Font> open(std::span<const uint8_t> bytes, std::vector<uint8_t> owned);

  std::shared_ptr<Face> face_;
};

}  // namespace zantho
