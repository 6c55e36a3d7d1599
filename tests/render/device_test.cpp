/*
 * Checks the headless GL device against a software rasteriser: texture size limits, read-back
 * layout, the global texture counters in render::mem_stats, render target sizing and how two blend
 * states treat destination alpha. Each test goes through the fixture's device(), and the blend
 * test runs begin_pass, then its draws, then end_pass before reading the target back.
 */
#include <gtest/gtest.h>

#include "support/headless_fixture.hpp"
#include "render/gpu_texture.hpp"
#include "render/matrix.hpp"
#include "render/mem_stats.hpp"
#include "render/srgb.hpp"

namespace zantho {
namespace {

using test::HeadlessGl;

TEST_F(HeadlessGl, RunsOnSoftwareRasteriser) {
  // The renderer name is streamed on failure, so a run on a hardware driver shows what was found.
  EXPECT_NE(device().renderer_name().find("llvmpipe"), std::string::npos) << device().renderer_name();
  EXPECT_GE(device().max_texture_size(), 4096u);
}

TEST_F(HeadlessGl, TextureSizesAreChecked) {
  EXPECT_FALSE(device().create_texture(0, 4, {}, false).ok());
  // One past the reported limit is the smallest width that must be refused.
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
    // Bytes wrap modulo 256, and a 40-byte row steps the pattern by 280, which is 24 mod 256, so a
    // flipped or padded row would not match.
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

namespace zantho {
namespace {

TEST_F(HeadlessGl, TextureUpdatesKeepTheirSize) {
  Image img = Image::make(2, 2, PixelFormat::Rgba8);
  img.pixels.assign(16, 9);
  // Counters are global, so the test compares against a baseline rather than zero; the 2x2 RGBA
  // image adds 16 bytes.
  const uint64_t live = render::mem_stats::TEXTURES, bytes = render::mem_stats::TEXTURE_BYTES;
  {
    auto dropped = render::GpuTexture::new_with_filter(device(), img, "d", true);
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(render::mem_stats::TEXTURES, live + 1);
    EXPECT_EQ(render::mem_stats::TEXTURE_BYTES, bytes + 16);
  }
  // Leaving the scope must release both the count and the bytes.
  EXPECT_EQ(render::mem_stats::TEXTURES, live);
  EXPECT_EQ(render::mem_stats::TEXTURE_BYTES, bytes);
  {
    // Replacing a texture by assignment gives up the old one's counts.
    auto a = render::GpuTexture::new_with_filter(device(), img, "a", true);
    auto b = render::GpuTexture::new_with_filter(device(), img, "b", true);
    ASSERT_TRUE(a.ok() && b.ok());
    *a = std::move(*b);
    // After move-assignment only one of the two textures is still counted.
    EXPECT_EQ(render::mem_stats::TEXTURES, live + 1);
  }
  EXPECT_EQ(render::mem_stats::TEXTURES, live);
  auto tex = render::GpuTexture::new_with_filter(device(), img, "t", true);
  ASSERT_TRUE(tex.ok());
  Image wider = Image::make(3, 2, PixelFormat::Rgba8);
  // An update whose size differs from the texture's is refused, while a 2x2 LumaAlpha8 image of
  // the same size is accepted.
  EXPECT_FALSE(tex->update_rgba8(wider));
  Image la = Image::make(2, 2, PixelFormat::LumaAlpha8);  // converted on the way
  EXPECT_TRUE(tex->update_rgba8(la));

  auto rt = render::RenderTarget::create(device(), 0, 0, 0, 0, "empty");
  ASSERT_TRUE(rt.ok());
  // A zero-sized target is given a 1x1 texture and a logical size of 1.
  EXPECT_EQ(rt->texture_width(), 1u);
  EXPECT_EQ(rt->logical_height(), 1u);
}

// Blend states against a target whose alpha is 0.5: additive keeps the
// destination alpha, normal blending adds the source's.
TEST_F(HeadlessGl, BlendStatesKeepOrAddDestinationAlpha) {
  Image white = Image::make(1, 1, PixelFormat::Rgba8);
  white.pixels = {255, 255, 255, 255};
  auto tex = render::GpuTexture::new_with_filter(device(), white, "w", true);
  ASSERT_TRUE(tex.ok());
  auto target = render::RenderTarget::create(device(), 2, 1, 2, 1, "t");
  ASSERT_TRUE(target.ok());
  std::vector<render::SpriteVertex> v;
  render::append_quad(v, 1, 1, {0.2f, 0.2f, 0.2f, 1}, 0, 0, 1, 1);
  std::vector<render::SpriteVertex> right;
  render::append_quad(right, 1, 1, {0.2f, 0.2f, 0.2f, 1}, 0, 0, 1, 1);
  // Shifting by one pixel puts the second quad on the right pixel of the 2x1 target, so each blend
  // mode owns one pixel.
  for (auto& p : right) p.x += 1;
  v.insert(v.end(), right.begin(), right.end());
  auto vb = device().create_vertex_buffer(v.size() * sizeof(render::SpriteVertex));
  ASSERT_TRUE(vb.ok());
  ASSERT_TRUE((*vb)->write(0, std::span(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0])).ok());
  ASSERT_TRUE(device().begin_pass(&target->target(), {0, 0, 0, 0.5f}, false).ok());
  const auto proj = device().ortho_projection(2, 1, &target->target());
  // Vertices 0 to 5 are the left quad, 6 to 11 the right.
  device().draw_sprites(**vb, 0, 6, tex->texture(), proj, render::Blend::Additive);
  device().draw_sprites(**vb, 6, 6, tex->texture(), proj, render::Blend::Normal);
  ASSERT_TRUE(device().end_pass().ok());
  auto back = target->read_back_rgba8(device());
  ASSERT_TRUE(back.ok());
  // Index 3 is pixel 0's alpha and index 7 pixel 1's; 0.5 times 255 is about 128.
  EXPECT_NEAR((*back)[3], 128, 1);  // additive: destination alpha kept
  EXPECT_EQ((*back)[7], 255);       // normal: 1 + 0.5 * (1 - 1)
  // Over the black clear, additive colour is 0.2 in linear light, read back sRGB-encoded.
  EXPECT_NEAR((*back)[0], render::linear_to_srgb(0.2f), 1);
}

}  // namespace
}  // namespace zantho
