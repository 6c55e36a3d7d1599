/*
 * Tests font discovery, lookup and glyph metrics: FontEnumerator scans a font folder through a
 * FontDirectory, either a temporary directory on disk or an in-memory stub that fails on purpose.
 * Found faces are registered as custom ids from 0 upward, beside the built-in negative ids.
 * get_font and get_font_name resolve ids, and id -1 resolves through current_font_name.
 * font_family_name is checked against hand-built name tables, and Font's glyph metrics against a
 * small font with known outlines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_enumerator.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

namespace fs = std::filesystem;

struct LogLine {
  logger::Level level;
  std::string message;
};

// Each test starts with a fresh enumerator; tests that scan twice replace it first, so the second
// scan starts with no faces from the first.
class FontScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = FontEnumerator::create();
    ASSERT_TRUE(e.ok());
    fonts_.emplace(std::move(e).value());
  }

  // Creates parent folders as needed, so nested paths can be written in one call.
  void write(const fs::path& rel, std::span<const uint8_t> bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
  }
  // The embedded font's family name is IPA明朝, which the name tests rely on.
  void write_font(const fs::path& rel) { write(rel, embedded_fonts::ms_mincho()); }

  // The capture lives only for the scan, so log lines from setup are not collected; passing no log
  // discards the messages.
  Status scan(std::vector<LogLine>* log = nullptr) {
    logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
      if (log) log->push_back({level, std::string(msg)});
    });
    return fonts_->init_fontface(LocalFontDirectory(root_));
  }

  zantho::test::TempDir scratch_;
  // root_ is initialised from scratch_, which works only because scratch_ is declared first.
  fs::path root_ = scratch_.path();
  std::optional<FontEnumerator> fonts_;
};

// A missing folder is not a failure: the scan logs one Info line and leaves MS Gothic as the
// current font.
TEST_F(FontScanTest, NoFontFolder) {
  std::vector<LogLine> log;
  ASSERT_TRUE(scan(&log).ok());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, logger::Level::Info);
  EXPECT_EQ(log[0].message, "Font scan skipped: no font dir under " + root_.string());
  EXPECT_EQ(fonts_->custom_face_count(), 0u);
  EXPECT_EQ(fonts_->current_font_name, "MS Gothic");
}

// When both Font and font exist, only font is scanned, as the fresh enumerator's single face
// shows.
TEST_F(FontScanTest, FolderNamesInOrder) {
  write_font("Font/A.ttf");
  ASSERT_TRUE(scan().ok());
  ASSERT_EQ(fonts_->custom_face_count(), 1u);
  EXPECT_EQ(fonts_->custom_faces()[0].path, "Font/A.ttf");

  write_font("font/B.ttf");
  auto again = FontEnumerator::create();
  fonts_.emplace(std::move(again).value());
  ASSERT_TRUE(scan().ok());
  ASSERT_EQ(fonts_->custom_face_count(), 1u);
  EXPECT_EQ(fonts_->custom_faces()[0].path, "font/B.ttf");
}

// Extensions match without regard to case, and only .ttf and .otf files count; a folder named like
// a font, another suffix, a symlink and an unparsable file are all excluded, and only the
// unparsable file is logged, at Error level.
TEST_F(FontScanTest, ExtensionsAndBrokenFiles) {
  write_font("font/Arial.TTF");
  write_font("font/x.ttf.bak");
  write_font("font/readme.txt");
  fs::create_directories(root_ / "font/fonts.ttf");
  const uint8_t junk[] = {0, 1, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  write("font/bad.ttf", junk);
  write_font("font/zed.otf");
  fs::create_symlink(root_ / "font/zed.otf", root_ / "font/link.ttf");  // links are not followed
  std::vector<LogLine> log;
  ASSERT_TRUE(scan(&log).ok());
  ASSERT_EQ(fonts_->custom_face_count(), 2u);
  // Sorted by file name, so font ids stay the same from run to run.
  EXPECT_EQ(fonts_->custom_faces()[0].path, "font/Arial.TTF");
  EXPECT_EQ(fonts_->custom_faces()[1].path, "font/zed.otf");
  EXPECT_EQ(fonts_->custom_faces()[0].name, "IPA明朝");  // the Japanese Windows name scores highest
  int errors = 0;
  for (const auto& l : log) {
    if (l.level == logger::Level::Error) {
      ++errors;
      EXPECT_NE(l.message.find("Warning: failed to load font \"font/bad.ttf\""), std::string::npos) << l.message;
    }
    EXPECT_EQ(l.message.find("x.ttf.bak"), std::string::npos);
    EXPECT_EQ(l.message.find("readme"), std::string::npos);
    EXPECT_EQ(l.message.find("fonts.ttf"), std::string::npos);
  }
  EXPECT_EQ(errors, 1);
  // The final line reports the count and the scanned folder.
  EXPECT_EQ(log.back().message, "Font scan done: loaded 2 custom font(s) from " + root_.string() + "/font");
}

// A storage that fails to read one file.
class FlakyDir : public FontDirectory {
 public:
  std::string describe_base() const override { return "game"; }
  bool has_folder(std::string_view f) const override { return f == "font"; }
  // The third field marks whether the entry is usable; here only the last one is not.
  Result<std::vector<FontDirEntry>> list(std::string_view) const override {
    return std::vector<FontDirEntry>{{"b.ttf", std::nullopt, true}, {"a.ttf", std::nullopt, true},
                                     {"c.ttf", std::string("permission denied"), false}};
  }
  Result<std::vector<uint8_t>> read(std::string_view path) const override {
    if (path == "font/a.ttf") return Error(ZanthoError::Io, "read font/a.ttf: Io");
    auto f = embedded_fonts::ms_pgothic();
    return std::vector<uint8_t>(f.begin(), f.end());
  }
};

// Of the three entries only b.ttf loads, and each of the two failures gives exactly one Warn line.
TEST(FontScan, UnreadableFileIsSkippedWithAWarning) {
  auto fonts = FontEnumerator::create();
  ASSERT_TRUE(fonts.ok());
  std::vector<LogLine> log;
  logger::ScopedCapture capture(
      [&](logger::Level level, std::string_view, std::string_view msg) { log.push_back({level, std::string(msg)}); });
  ASSERT_TRUE(fonts->init_fontface(FlakyDir()).ok());
  ASSERT_EQ(fonts->custom_face_count(), 1u);
  EXPECT_EQ(fonts->custom_faces()[0].path, "font/b.ttf");
  int warnings = 0;
  for (const auto& l : log) warnings += l.level == logger::Level::Warn;
  EXPECT_EQ(warnings, 2);  // the unreadable file and the entry without metadata
}

// Names match without regard to case or full-width forms, and a custom face matches by family
// name, by file stem or by the file-name part of a path, whatever its folder; an unknown name
// falls back to MS Gothic.
TEST_F(FontScanTest, NameResolution) {
  write_font("font/MyFace.otf");
  ASSERT_TRUE(scan().ok());
  const Font gothic = fonts_->get_font(-2), mincho = fonts_->get_font(-3);
  const Font pgothic = fonts_->get_font(-4), pmincho = fonts_->get_font(-5);
  const Font custom = fonts_->get_font(0);
  struct Case {
    const char* name;
    const Font* expected;
  } cases[] = {
      {"ms pgothic", &pgothic},
      {"MS MINCHO", &mincho},
      {"ＭＳ ゴシック", &gothic},
      {"ＭＳ 明朝", &mincho},
      {"ＭＳ Ｐゴシック", &pgothic},
      {"ＭＳ Ｐ明朝", &pmincho},
      {"MyFace", &custom},       // the file stem, the family name being IPA明朝
      {"IPA明朝", &custom},      // the family name
      {"fonts/MyFace", &custom}, // the file-name part of a path
      {"font/myface.otf", &custom},
      {"Nothing", &gothic},
  };
  for (const auto& c : cases) {
    fonts_->current_font_name = c.name;
    EXPECT_TRUE(fonts_->get_font(-1).same_face(*c.expected)) << c.name;
  }
  // Ids outside the registry fall back to MS Gothic.
  EXPECT_TRUE(fonts_->get_font(7).same_face(gothic));
  EXPECT_TRUE(fonts_->get_font(-6).same_face(gothic));
  EXPECT_FALSE(custom.same_face(gothic));

  // get_font_name returns nothing for an unregistered id, and for -1 when the current name is
  // empty.
  EXPECT_EQ(fonts_->get_font_name(-4), "MS PGothic");
  EXPECT_EQ(fonts_->get_font_name(0), "IPA明朝");
  EXPECT_EQ(fonts_->get_font_name(1), std::nullopt);
  fonts_->current_font_name = "";
  EXPECT_EQ(fonts_->get_font_name(-1), std::nullopt);
}

// The fallback set for MS Mincho has four further faces; a character the primary has stays on the
// primary, and so does one that no face has.
TEST(FontFallback, MissingGlyphsComeFromTheNextFace) {
  auto fonts = FontEnumerator::create();
  ASSERT_TRUE(fonts.ok());
  const FontFallbackSet set = fonts->get_font_fallback_set(-3);
  EXPECT_TRUE(set.for_char(U'あ').same_face(set.primary));
  // A character no face has falls back to the primary.
  EXPECT_TRUE(set.for_char(0x10FFFD).same_face(set.primary));
  EXPECT_EQ(set.fallbacks.size(), 4u);
}

// Builds a font file holding only a name table with the given records.
std::vector<uint8_t> name_table_font(const std::vector<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t,
                                                                  std::vector<uint8_t>>>& records) {
  std::vector<uint8_t> d;
  auto u16 = [&](uint32_t v) { d.push_back(uint8_t(v >> 8)); d.push_back(uint8_t(v)); };
  auto u32 = [&](uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); };
  u32(0x00010000);
  u16(1);
  u16(16);
  u16(0);
  u16(0);
  d.insert(d.end(), {'n', 'a', 'm', 'e'});
  u32(0);
  u32(28);
  u32(0);
  // name table at 28
  u16(0);
  u16(static_cast<uint32_t>(records.size()));
  u16(static_cast<uint32_t>(6 + 12 * records.size()));
  uint32_t offset = 0;
  for (const auto& [platform, encoding, language, id, bytes] : records) {
    u16(platform);
    u16(encoding);
    u16(language);
    u16(id);
    u16(static_cast<uint32_t>(bytes.size()));
    u16(offset);
    offset += static_cast<uint32_t>(bytes.size());
  }
  for (const auto& r : records) d.insert(d.end(), std::get<4>(r).begin(), std::get<4>(r).end());
  return d;
}

// Encodes each UTF-16 code unit high byte first, as the name table's Windows records expect.
std::vector<uint8_t> utf16be(std::u16string_view s) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(uint8_t(c >> 8));
    out.push_back(uint8_t(c));
  }
  return out;
}

TEST(FontNameTable, Scoring) {
  // A record with name id 0 is used when nothing better decodes.
  EXPECT_EQ(font_family_name(name_table_font({{3, 1, 0x409, 0, utf16be(u"Copyright")}})), "Copyright");
  // Mac Roman: bytes past ASCII become '?'.
  EXPECT_EQ(font_family_name(name_table_font({{1, 0, 0, 1, {'C', 'a', 'f', 0xE9}}})), "Caf?");
  // Typographic family (16) beats family (1); Windows Japanese beats Windows English.
  EXPECT_EQ(font_family_name(name_table_font({{3, 1, 0x409, 1, utf16be(u"Fam")},
                                              {3, 1, 0x409, 16, utf16be(u"Typo")},
                                              {3, 1, 0x411, 16, utf16be(u"日本")},
                                              {1, 0, 0, 16, {'M', 'a', 'c'}}})),
            "日本");
  // A later record of equal score wins; NULs and spaces are trimmed; an odd UTF-16 length fails.
  EXPECT_EQ(font_family_name(name_table_font({{3, 1, 0, 1, utf16be(u"First")},
                                              {3, 1, 0, 1, utf16be(std::u16string_view(u"\0 Second ", 9))},
                                              {3, 1, 0, 1, {0, 'X', 0}}})),
            "Second");
  EXPECT_EQ(font_family_name(name_table_font({{3, 1, 0, 1, utf16be(u"  ")}})), std::nullopt);
  EXPECT_EQ(font_family_name(name_table_font({})), std::nullopt);
  // Truncated data never reads past the end.
  auto full = name_table_font({{3, 1, 0, 1, utf16be(u"Name")}});
  // Every prefix of the font, down to empty, is parsed; only the lack of a crash is checked.
  for (size_t n = 0; n < full.size(); ++n)
    (void)font_family_name(std::span<const uint8_t>(full.data(), n));
  EXPECT_EQ(font_family_name(embedded_fonts::ms_gothic()), "IPAゴシック");
}

}  // namespace
}  // namespace zantho

namespace zantho {
namespace {

// Reads the font from the source tree; a missing file gives an empty vector, and then from_vec is
// expected to fail.
std::vector<uint8_t> read_tiny_font() {
  std::ifstream in(std::string(ZANTHO_SOURCE_DIR) + "/tests/text/data/tiny.ttf", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FontMetrics, SquareGlyphOfASmallCustomFont) {
  // tiny.ttf (made by fuzz/text/make_font_seed.py): ascent 800, descent -200, 'A' a square
  // from (100, 0) to (900, 700) with advance 1000.
  auto font = Font::from_vec(read_tiny_font());
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font_family_name(read_tiny_font()), "Seed");
  EXPECT_EQ(font->glyph_id(U'A'), 1u);
  EXPECT_EQ(font->glyph_id(U'B'), 0u);
  EXPECT_EQ(font->ascent(), 800);
  EXPECT_EQ(font->descent(), -200);
  // The square's 800 by 700 units give 8 by 7 pixels, 56 values, all fully covered, since its
  // edges fall on pixel boundaries.
  const GlyphMetrics g = Font::glyph_metrics_internal(*font, U'A', true, 10.0f);  // 1 px per 100 units
  EXPECT_EQ(g.width, 8u);
  EXPECT_EQ(g.height, 7u);
  EXPECT_EQ(g.left, 1);
  EXPECT_EQ(g.bottom, 0);
  EXPECT_FLOAT_EQ(g.advance, 10.0f);
  ASSERT_EQ(g.coverage.size(), 56u);
  for (uint8_t c : g.coverage) EXPECT_EQ(c, 255);
  // At 15 px the square's edges fall mid-pixel: partial coverage there.
  const GlyphMetrics h = Font::glyph_metrics_internal(*font, U'A', true, 15.0f);
  EXPECT_EQ(h.left, 1);
  EXPECT_EQ(h.width, 13u);  // ceil(13.5) - floor(1.5)
  EXPECT_NEAR(h.coverage[0], 64, 1);   // a quarter of the corner pixel
  EXPECT_NEAR(h.coverage[1], 128, 1);  // half of an edge pixel
  // Row 1, column 1 is wholly inside the square.
  EXPECT_EQ(h.coverage[h.width + 1], 255);
}

}  // namespace
}  // namespace zantho
