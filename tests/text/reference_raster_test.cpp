// Rasters compared byte for byte against reference images made with Debian 12's
// FreeType (2.12). Run with ZANTHO_UPDATE_TEXT_REFS=1 to rewrite them after a deliberate
// change; the files are small RGBA PAM images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/text_test_util.hpp"

namespace zantho {
namespace {

// Builds a PAM (P7) image in memory: a text header with four 8-bit channels of RGB_ALPHA, followed
// by the rgba bytes unchanged. The header only describes the data correctly when rgba holds w*h*4
// bytes.
std::string pam(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::ostringstream out;
  out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
  return out.str();
}

void check_reference(const std::string& name, const std::string& image) {
  const std::string path = std::string(ZANTHO_SOURCE_DIR) + "/tests/text/data/" + name;
  // When the variable is set to any value, the file is rewritten and the comparison is skipped.
  if (std::getenv("ZANTHO_UPDATE_TEXT_REFS")) {
    std::ofstream(path, std::ios::binary) << image;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // ASSERT returns only from this helper, so the test's loop goes on with the next case.
  ASSERT_TRUE(in) << "missing reference " << path;
  std::stringstream stored;
  stored << in.rdbuf();
  // The whole string is compared, header included, so a change of raster size fails just as a
  // change of pixels does.
  EXPECT_TRUE(stored.str() == image) << name << " differs from the reference";
}

// One pinned image: its file name under tests/text/data, the render scale, one size used for both
// outlines, the shadow distance, the ruby mode, and the text.
struct RefCase {
  const char* file;
  float scale;
  uint8_t outline, shadow, ruby_mode;
  const char* text;
};

TEST(ReferenceRaster, MatchesPinnedImages) {
  const RefCase cases[] = {
      {"plain_s1.pam", 1.0f, 0, 0, 0, "あA。"},
      {"outline_shadow_s1.pam", 1.0f, 4, 4, 0, "あA"},
      {"ruby_outline_s2.pam", 2.0f, 2, 2, 2, "[かん|漢]字"},
  };
  for (const auto& c : cases) {
    TextManager tm;
    tm.set_render_scale(c.scale);
    tm.set_text_buff(0, 80, 40);
    TextItem& it = tm.items[0];
    it.color1 = {250, 240, 10, 255};
    it.color2 = {10, 20, 200, 255};
    it.color3 = {0, 0, 0, 160};
    it.outline_size1 = it.outline_size2 = c.outline;
    it.shadow_distance = c.shadow;
    it.ruby_text_mode = c.ruby_mode;
    it.x = 2;
    it.y = 2;
    // Speed 0 shows every unit at once, so the compared raster is the finished one.
    tm.set_text_speed(0, 0);
    it.parse_content_text(c.text);
    auto r = text_test::raster(tm, 0);
    ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r)) << c.file;
    const auto img = std::get<TextSlotRasterImage>(r);
    // The PAM header takes its size from the raster image whose pixels are taken.
    check_reference(c.file, pam(img.raster_width, img.raster_height, tm.take_raster_pixels(0, img)));
  }
}

}  // namespace
}  // namespace zantho
