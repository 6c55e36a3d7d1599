/*
 * FreeType loads one scalable face from memory and answers glyph lookups, vertical metrics and
 * glyph boxes, with optional anti-aliased coverage masks. Font values share one Face through
 * shared_ptr; the Face owns its FreeType library, its face and, when given, the font bytes, and
 * frees them when the last Font drops it. Every factory goes through open, which rejects empty,
 * unparsable and bitmap-only data. glyph_metrics_internal loads glyphs unscaled and scales them
 * itself, so px spans descender to ascender.
 */
#include "text/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

namespace zantho {

// Each face has its own FreeType library instance, so faces never share mutable state;
// the mutex serialises glyph loads on the one glyph slot of the face.
struct Font::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType reads memory faces in place, so bytes held here must stay alive as long as face.
  std::vector<uint8_t> owned;
  int32_t ascent = 0;
  int32_t descent = 0;
  std::mutex mutex;

  // The face is freed before the library that created it.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Result<Font> Font::open(std::span<const uint8_t> bytes, std::vector<uint8_t> owned) {
  auto face = std::make_shared<Face>();
  face->owned = std::move(owned);
  // Owned bytes take precedence over the span, so the face reads from storage that lives exactly
  // as long as the Face.
  if (!face->owned.empty()) bytes = face->owned;
  // On any early return the partly built Face is destroyed, and its destructor frees whatever had
  // already been created.
  if (FT_Error err = FT_Init_FreeType(&face->library)) {
    return Error(fmt::format("freetype init failed ({})", err));
  }
  if (bytes.empty()) return Error("empty font data");
  if (FT_Error err = FT_New_Memory_Face(face->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                                        &face->face)) {
    return Error(fmt::format("not a font face (freetype error {})", err));
  }
  if (!FT_IS_SCALABLE(face->face)) return Error("face has no outlines");
  face->ascent = face->face->ascender;
  face->descent = face->face->descender;
  return Font(std::move(face));
}

std::optional<Font> Font::from_static(std::span<const uint8_t> bytes) {
  auto font = open(bytes, {});
  if (!font) return std::nullopt;
  return std::move(font).value();
}

std::optional<Font> Font::from_vec(std::vector<uint8_t> bytes) {
  auto font = parse_vec(std::move(bytes));
  if (!font) return std::nullopt;
  return std::move(font).value();
}

Result<Font> Font::parse_vec(std::vector<uint8_t> bytes) {
  if (bytes.empty()) return Error("empty font data");
  return open({}, std::move(bytes));
}

uint32_t Font::glyph_id(char32_t character) const {
  std::lock_guard lock(face_->mutex);
  return FT_Get_Char_Index(face_->face, static_cast<FT_ULong>(character));
}

int32_t Font::ascent() const { return face_->ascent; }
int32_t Font::descent() const { return face_->descent; }
int32_t Font::line_units() const { return std::max(face_->ascent - face_->descent, 1); }

GlyphMetrics Font::glyph_metrics_internal(const Font& font, char32_t character, bool with_mask, float px) {
  GlyphMetrics m;
  Face& face = *font.face_;
  // This converts font units to pixels: with ascent 880, descent -120 and px 20, f is 20/1000 =
  // 0.02.
  const float f = px / static_cast<float>(font.line_units());
  std::lock_guard lock(face.mutex);
  FT_UInt gid = FT_Get_Char_Index(face.face, static_cast<FT_ULong>(character));
  // A failed load leaves every metric at zero. A character missing from the face maps to glyph 0
  // and is measured as that glyph.
  if (FT_Load_Glyph(face.face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return m;
  FT_GlyphSlot slot = face.face->glyph;
  m.advance = static_cast<float>(slot->metrics.horiAdvance) * f;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return m;

  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  const float xmin = static_cast<float>(box.xMin) * f, xmax = static_cast<float>(box.xMax) * f;
  const float ymin = static_cast<float>(box.yMin) * f, ymax = static_cast<float>(box.yMax) * f;
  // The box is widened to whole pixels: xmin 1.3 and xmax 7.2 span columns 1 to 8, giving width 7.
  // y is negated so that rows count downward.
  const double w = std::max<double>(std::ceil(xmax) - std::floor(xmin), 0.0);
  const double h = std::max<double>(std::ceil(-ymin) - std::floor(-ymax), 0.0);
  m.width = static_cast<uint64_t>(w);
  m.height = static_cast<uint64_t>(h);
  m.left = static_cast<int32_t>(std::floor(xmin));
  // bottom is floor(ymin): a ymin of -2.4 gives -3.
  m.bottom = static_cast<int32_t>(-std::ceil(-ymin));
  if (!with_mask || m.width == 0 || m.height == 0) return m;
  // Width is compared with kMaxMaskPixels / height rather than multiplied by it, so the check
  // cannot overflow. A mask that is too large still returns its metrics.
  if (m.width > kMaxMaskPixels / m.height || m.width > 0x7fff || m.height > 0x7fff) return m;

  // Scale the unscaled outline into 26.6 pixels with the mask's bottom-left corner at
  // the origin, then let the anti-aliasing rasteriser accumulate coverage.
  FT_Outline& outline = slot->outline;
  const double scale = static_cast<double>(f) * 64.0;
  for (short i = 0; i < outline.n_points; ++i) {
    FT_Vector& p = outline.points[i];
    // The slot's points are rewritten in place, which is one reason the work stays under the face
    // mutex until rasterising ends.
    p.x = static_cast<FT_Pos>(std::lround(static_cast<double>(p.x) * scale - m.left * 64.0));
    p.y = static_cast<FT_Pos>(std::lround(static_cast<double>(p.y) * scale - m.bottom * 64.0));
  }
  m.coverage.assign(m.width * m.height, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(m.height);
  bitmap.width = static_cast<unsigned>(m.width);
  // A pitch equal to the width packs the rows without padding, matching the row-major layout of
  // coverage.
  bitmap.pitch = static_cast<int>(m.width);
  bitmap.buffer = m.coverage.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  // If rasterising fails, coverage is emptied, so the caller gets metrics without a mask.
  if (FT_Outline_Get_Bitmap(face.library, &outline, &bitmap)) m.coverage.clear();
  return m;
}

}  // namespace zantho
