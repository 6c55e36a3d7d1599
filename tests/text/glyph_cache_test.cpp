#include "text/glyph_cache.hpp"

#include <gtest/gtest.h>

#include "text/embedded_fonts.hpp"
#include "text/text_test_util.hpp"

namespace zantho {
namespace {

// Equal metrics, and equal coverage where it was asked for (a metrics-only request may
// be answered by a glyph rendered earlier).
bool same(const GlyphMetrics& a, const GlyphMetrics& b, bool mask = true) {
  return a.width == b.width && a.height == b.height && a.left == b.left && a.bottom == b.bottom &&
         a.advance == b.advance && (!mask || a.coverage == b.coverage);
}

TEST(GlyphCache, GivesWhatFreeTypeRendersPerFaceSizeAndCharacter) {
  const Font face = text_test::fonts().get_font(-2);
  GlyphCache cache;
  struct Case {
    char32_t ch;
    float px;
    bool mask;
  } cases[] = {{U'字', 20.0f, true}, {U'字', 20.5f, true}, {U'字', 20.0f, false}, {U'A', 20.0f, true},
               {U' ', 31.0f, true},  {U'A', 7.25f, false}};
  for (int round = 0; round < 2; ++round)  // the second round is answered from the cache
    for (const Case& c : cases)
      EXPECT_TRUE(same(cache.get(face, c.ch, c.px, c.mask), Font::glyph_metrics_internal(face, c.ch, c.mask, c.px), c.mask))
          << uint32_t(c.ch) << " " << c.px << " " << c.mask << " round " << round;
  // The metrics-only request for 字 at 20 came after its rendered glyph and was answered by it.
  EXPECT_EQ(cache.size(), 5u);
  EXPECT_EQ(cache.get(face, U'A', 7.25f, false).advance, Font::glyph_metrics_internal(face, U'A', false, 7.25f).advance);
}

TEST(GlyphCache, TrimEmptiesItOnlyPastTheBudget) {
  const Font face = text_test::fonts().get_font(-2);
  GlyphCache cache;
  cache.get(face, U'字', 20.0f, true);
  cache.trim();
  EXPECT_EQ(cache.size(), 1u);
  // Glyphs of about 3000 x 3000 pass 16 MiB of coverage.
  uint64_t bytes = 0;
  for (char32_t ch : {U'字', U'漢', U'書'}) bytes += cache.get(face, ch, 3400.0f, true).coverage.size();
  ASSERT_GT(bytes, GlyphCache::kBudgetBytes);
  cache.trim();
  EXPECT_EQ(cache.size(), 0u);
  // Still answers afterwards.
  EXPECT_TRUE(same(cache.get(face, U'字', 20.0f, true), Font::glyph_metrics_internal(face, U'字', true, 20.0f)));
}

// A face the game dropped (a font file replaced) is not kept alive by its glyphs.
TEST(GlyphCache, ForgetsTheGlyphsOfFacesNobodyElseHolds) {
  const Font kept = text_test::fonts().get_font(-2);
  const auto bytes = embedded_fonts::ms_gothic();
  auto dropped = Font::from_vec(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(dropped.has_value());
  GlyphCache cache;
  cache.get(kept, U'字', 20.0f, true);
  cache.get(*dropped, U'字', 20.0f, true);
  cache.get(*dropped, U'A', 20.0f, false);
  cache.trim();
  EXPECT_EQ(cache.size(), 3u);
  dropped.reset();
  cache.trim();
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(same(cache.get(kept, U'字', 20.0f, true), Font::glyph_metrics_internal(kept, U'字', true, 20.0f)));
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace zantho
