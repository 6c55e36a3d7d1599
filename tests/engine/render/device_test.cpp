/*
 * Runs against a headless GL fixture on a software rasteriser. It checks that texture creation
 * refuses a zero width and a width past max_texture_size, and that read-back of a render target
 * returns rows top first, tightly packed, exactly as written.
 */
#include <gtest/gtest.h>

#include "headless_fixture.hpp"
#include "zantho_render/matrix.hpp"

namespace zantho {
namespace {

using test::HeadlessGl;

TEST_F(HeadlessGl, RunsOnSoftwareRasteriser) {
  EXPECT_NE(device().renderer_name().find("llvmpipe"), std::string::npos) << device().renderer_name();
  EXPECT_GE(device().max_texture_size(), 4096u);
}

TEST_F(HeadlessGl, TextureSizesAreChecked) {
  EXPECT_FALSE(device().create_texture(0, 4, {}, false).ok());
  const uint32_t too_big = device().max_texture_size() + 1;
  auto r = device().create_texture(too_big, 1, {}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("exceeds the GPU limit"), std::string::npos);
}

TEST_F(HeadlessGl, ReadBackIsTopRowFirstWithTightRows) {
  // A 10x10 target (rows of 40 bytes): a texture copied in is read back as written.
  for (uint32_t w : {10u, 64u}) {
    auto target = device().create_target(w, 10);
    ASSERT_TRUE(target.ok());
    std::vector<uint8_t> px(w * 10 * 4);
    // The pattern i * 7 + 3 makes every row different, so a flipped or shifted read-back fails the
    // comparison.
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + 3);
    ASSERT_TRUE((*target)->texture().write_rgba8(px).ok());
    auto back = device().read_back_rgba8(**target);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->size(), w * 10 * 4);
    EXPECT_EQ(*back, px) << w;
  }
}

}  // namespace
}  // namespace zantho
