// The start-up font scan over the game folder's storage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.hpp"
#include "text/embedded_fonts.hpp"
#include "storage/std_storage.hpp"
#include "text/font_enumerator.hpp"
#include "text/storage_font_directory.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder as the game root.
class StorageFontScan : public ::testing::Test {
 protected:
  // Creates the parent folders first, so nested paths such as font/A.TTF can be written.
  void write(const fs::path& rel, std::span<const uint8_t> bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Scans a fresh registry; returns it with the messages logged.
  std::pair<FontEnumerator, std::vector<std::string>> scan() {
    std::vector<std::string> log;
    // Collects each logged message text while the scan runs, so the test can check warnings.
    logger::ScopedCapture capture([&](logger::Level, std::string_view, std::string_view m) { log.emplace_back(m); });
    auto fonts = FontEnumerator::create();
    EXPECT_TRUE(fonts.ok());
    // The scan reads the root through StdDir, and init_fontface loads the font files it finds.
    StorageFontDirectory dir(StdDir::create(root_.string()), root_.string());
    EXPECT_TRUE(fonts->init_fontface(dir).ok());
    return {std::move(fonts).value(), log};
  }

  zantho::test::TempDir scratch_;
  fs::path root_ = scratch_.path();
};

TEST_F(StorageFontScan, FirstFontFolderOnlyAndBadFilesSkipped) {
  {
    auto [fonts, log] = scan();
    EXPECT_EQ(fonts.custom_face_count(), 0u);
    // With no font folder at all, the scan loads nothing and logs exactly one message naming the
    // root.
    EXPECT_EQ(log, std::vector<std::string>{"Font scan skipped: no font dir under " + root_.string()});
  }
  write("Font/B.ttf", embedded_fonts::ms_mincho());
  {
    auto [fonts, log] = scan();
    ASSERT_EQ(fonts.custom_face_count(), 1u);
    EXPECT_EQ(fonts.custom_faces()[0].path, "Font/B.ttf");
  }
  // The upper-case extension .TTF is still taken as a font.
  write("font/A.TTF", embedded_fonts::ms_mincho());
  write("font/readme.txt", std::vector<uint8_t>{'h', 'i'});
  write("font/bad.ttf", std::vector<uint8_t>(40, 1));
  // A folder named like a font file must not be opened as one.
  fs::create_directories(root_ / "font/folder.ttf");
  auto [fonts, log] = scan();
  ASSERT_EQ(fonts.custom_face_count(), 1u);  // "font" wins over "Font"
  EXPECT_EQ(fonts.custom_faces()[0].path, "font/A.TTF");
  size_t warnings = 0;
  // Counts only load warnings: the 40-byte bad.ttf cannot be loaded as a font, while readme.txt
  // and folder.ttf are passed over without a message.
  for (const auto& m : log) warnings += m.starts_with("Warning: failed to load font");
  EXPECT_EQ(warnings, 1u);  // bad.ttf only: the text file and the folder are passed over silently
}

}  // namespace
}  // namespace zantho
