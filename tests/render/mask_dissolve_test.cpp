#include "render/mask_dissolve.hpp"

#include <gtest/gtest.h>

#include "picture_encoder.hpp"

namespace zantho {
namespace {

void load_mask(MotionManager& mm, uint32_t w, uint32_t h, uint8_t (*value)(uint32_t, uint32_t)) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) raw.push_back(value(x, y));
  picture::EncodeOptions o;
  o.texture_type = 3;
  o.width = static_cast<uint16_t>(w);
  o.height = static_cast<uint16_t>(h);
  ASSERT_TRUE(mm.dissolve.mask.load_mask("mask", picture::encode(o, raw)).ok());
}

uint8_t alpha_at(const MaskDissolveFrame& f, uint32_t x, uint32_t y) {
  return f.image->pixels[(uint64_t{y} * f.image->width + x) * 4 + 3];
}

TEST(MaskDissolve, TablesAtKnownProgress) {
  MotionManager mm;
  load_mask(mm, 256, 1, [](uint32_t x, uint32_t) { return uint8_t(x); });
  MaskDissolveFrame f;
  std::vector<uint8_t> screen(256 * 4, 200);
  f.store_snapshot(screen, 256, 1, 0);

  mm.dissolve.dissolve_type = DissolveType::MaskFadeIn;
  mm.dissolve.alpha = 0.5f;  // threshold 127: values from 127 stay covered
  f.prepare(mm);
  ASSERT_TRUE(f.image);
  EXPECT_EQ(alpha_at(f, 126, 0), 0);
  EXPECT_EQ(alpha_at(f, 127, 0), 255);
  EXPECT_EQ(f.image->pixels[0], 200);  // colour comes from the snapshot
  const uint64_t v = f.version;

  // Same numbers, other type: the hard-edge key carries bit 15, so the table is rebuilt.
  mm.dissolve.dissolve_type = DissolveType::MaskFadeInOut;
  f.prepare(mm);
  EXPECT_GT(f.version, v);
  for (uint32_t k : {0u, 1u, 128u, 255u}) EXPECT_EQ(alpha_at(f, k, 0), k);  // w = 255: alpha = mask
  const uint64_t v2 = f.version;
  f.prepare(mm);
  EXPECT_EQ(f.version, v2);  // nothing changed, nothing rewritten

  mm.dissolve.dissolve_type = DissolveType::MaskFadeOut;
  mm.dissolve.alpha = 0;
  f.prepare(mm);
  EXPECT_EQ(alpha_at(f, 255, 0), 0);
  EXPECT_EQ(f.image->pixels[0], 0);  // black, no snapshot
  mm.dissolve.alpha = 1;
  f.prepare(mm);
  EXPECT_EQ(alpha_at(f, 0, 0), 255);
}

TEST(MaskDissolve, SnapshotRulesAndResampling) {
  MotionManager mm;
  load_mask(mm, 320, 240, [](uint32_t x, uint32_t y) { return uint8_t((x + 3 * y) & 0xff); });
  MaskDissolveFrame f;
  mm.dissolve.dissolve_type = DissolveType::MaskFadeInOut;
  mm.dissolve.alpha = 0.5f;
  mm.dissolve.serial = 4;
  EXPECT_TRUE(f.needs_snapshot(mm.dissolve));
  f.prepare(mm);
  EXPECT_FALSE(f.image);  // no overlay until the screen is captured

  f.store_snapshot(std::vector<uint8_t>(10), 640, 480, 4);  // too few bytes: ignored
  EXPECT_TRUE(f.needs_snapshot(mm.dissolve));
  f.store_snapshot(std::vector<uint8_t>(640 * 480 * 4, 9), 640, 480, 4);
  EXPECT_FALSE(f.needs_snapshot(mm.dissolve));
  f.prepare(mm);
  ASSERT_TRUE(f.image);
  EXPECT_EQ(f.image->width, 640u);
  // Each mask value covers a 2 x 2 block.
  for (uint32_t y : {0u, 1u, 100u, 101u})
    for (uint32_t x : {0u, 1u, 300u, 301u}) EXPECT_EQ(alpha_at(f, x, y), uint8_t((x / 2 + 3 * (y / 2)) & 0xff));

  // A new dissolve (serial) needs a new snapshot; a non-mask type drops it.
  mm.dissolve.serial = 5;
  EXPECT_TRUE(f.needs_snapshot(mm.dissolve));
  mm.dissolve.dissolve_type = DissolveType::ColoredFadeIn;
  f.prepare(mm);
  EXPECT_FALSE(f.image);
  EXPECT_FALSE(f.snapshot_rgba);
}

}  // namespace
}  // namespace zantho
