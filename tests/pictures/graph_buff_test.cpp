/*
 * Tests GraphBuff, the slot that a picture, mask, glyph or raw RGBA buffer is loaded into. It
 * checks the geometry and flags each loader sets, and that a failed load leaves the previous
 * contents and generation in place. It also covers colour tone applied only to RGBA pictures,
 * eviction of CPU pixels behind an alpha hit mask and their restore from the files, and clipping
 * of the text region. The last cases cover copy_rect_clipped and snapshots, which either keep raw
 * pixels or re-read the file and re-apply the tone.
 */
#include "pictures/graph_buff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_files.hpp"

namespace zantho {
namespace {

// w*h pixels of one colour, four bytes each in r, g, b, a order.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return px;
}

TEST(GraphBuff, PictureLoadSetsGeometryAndFailureKeepsSlot) {
  GraphBuff g;
  auto file = test::rgba_picture(3, 2, solid(3, 2, 10, 20, 30, 255), 4, 5);
  ASSERT_TRUE(g.load_texture("bg/a.hzc", file).ok());
  EXPECT_TRUE(g.texture_ready);
  EXPECT_TRUE(g.pristine);
  EXPECT_EQ(g.load_kind, GraphBuffLoadKind::Picture);
  EXPECT_EQ(g.width, 3);
  EXPECT_EQ(g.display_height, 2);
  EXPECT_EQ(g.offset_x, 4);
  // A fresh load records the tone as 100 percent.
  EXPECT_EQ(g.r_value, 100);
  EXPECT_EQ(g.generation, 2u);  // the reset and the load
  const uint64_t gen = g.generation;

  // A damaged file names itself and leaves the slot as it was.
  auto bad = file;
  // 44 bytes are the 12-byte HZC1 header and the 32-byte NVSG header; only 3 stream bytes follow
  // them.
  bad.resize(44 + 3);  // the stream stops after its header
  auto st = g.load_texture("bg/broken.hzc", bad);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().to_string().find("bg/broken.hzc"), std::string::npos);
  EXPECT_EQ(g.generation, gen);
  EXPECT_EQ(g.texture_path, "bg/a.hzc");

  // A mask file is not a picture.
  picture::EncodeOptions o;
  o.texture_type = 3;
  o.width = 1;
  o.height = 1;
  auto mask = picture::encode(o, std::vector<uint8_t>{7});
  // Type 3 is Single8Bit: load_texture refuses it, while load_mask accepts it as luma plus alpha.
  EXPECT_EQ(g.load_texture("m.hzc", mask).error().root(), "Unexpected texture type: Single8Bit");
  ASSERT_TRUE(g.load_mask("m.hzc", mask).ok());
  EXPECT_EQ(g.image->format, PixelFormat::LumaAlpha8);

  // Zero-size pictures are refused.
  o.width = 0;
  EXPECT_FALSE(g.load_mask("empty.hzc", picture::encode(o, {})).ok());
}

TEST(GraphBuff, RawRgbaSizeChecks) {
  GraphBuff g;
  // Arguments: pixels, raster width and height, display width and height, origin x and y, scale.
  EXPECT_EQ(g.load_from_owned_rgba({}, 0, 10, 0, 10, 0, 0, 1).error().message(),
            "load_from_buff: invalid size 0x10 (display 0x10)");
  // 70000 exceeds the 65535 a u16 holds.
  EXPECT_EQ(g.load_from_owned_rgba(std::vector<uint8_t>(70000 * 4), 70000, 1, 70000, 1, 0, 0, 1).error().message(),
            "load_from_buff: size or origin too large for u16: 70000x1 (display 70000x1, origin 0,0)");
  // A 4x4 raster needs 4 * 4 * 4 = 64 bytes.
  EXPECT_EQ(g.load_from_owned_rgba(std::vector<uint8_t>(60), 4, 4, 4, 4, 0, 0, 1).error().message(),
            "load_from_buff: invalid buffer length: got 60, expected 64 (4x4x4)");
  EXPECT_FALSE(g.texture_ready);

  // Negative, zero, infinite and NaN scales are each stored as 0; the region then sizes itself
  // from the raster-to-display ratio.
  for (float s : {-1.0f, 0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    ASSERT_TRUE(g.load_from_owned_rgba(std::vector<uint8_t>(8 * 4 * 4), 8, 4, 4, 2, 0, 0, s).ok());
    EXPECT_EQ(g.scale, 0.0f);
    auto region = g.text_texture_region(8, 4, std::nullopt);
    ASSERT_TRUE(region);
    EXPECT_FLOAT_EQ(region->dst_w, 4.0f);  // 8 raster pixels at 8 / 4 per virtual pixel
  }
  EXPECT_FALSE(g.pristine);
  EXPECT_EQ(g.load_kind, GraphBuffLoadKind::RawRgba);
}

TEST(GraphBuff, ToneOnlyTouchesRgbaPicturesAndCompounds) {
  GraphBuff g;
  ASSERT_TRUE(g.load_texture("a", test::rgba_picture(1, 1, solid(1, 1, 200, 200, 200, 100))).ok());
  // Red halves from 200 to 100. Green and blue stay at 100 percent but are capped at the alpha of
  // 100, so all three end at 100.
  g.set_color_tone(50, 100, 100);
  EXPECT_EQ(g.image->pixels, (std::vector<uint8_t>{100, 100, 100, 100}));
  EXPECT_FALSE(g.pristine);
  g.set_color_tone(100, 100, 100);  // records 100s, does not undo
  EXPECT_EQ(g.image->pixels, (std::vector<uint8_t>{100, 100, 100, 100}));
  EXPECT_EQ(g.r_value, 100);

  GraphBuff m;
  picture::EncodeOptions o;
  o.texture_type = 3;
  o.width = 1;
  o.height = 1;
  ASSERT_TRUE(m.load_mask("m", picture::encode(o, std::vector<uint8_t>{7})).ok());
  const uint64_t gen = m.generation;
  // A mask slot ignores tone: neither the recorded value nor the generation changes.
  m.set_color_tone(10, 10, 10);
  EXPECT_EQ(m.r_value, 100);
  EXPECT_EQ(m.generation, gen);
}

TEST(GraphBuff, EvictAndRestore) {
  test::MemoryFiles files;
  std::vector<uint8_t> px = solid(100, 3, 1, 2, 3, 0);
  px[4 * 70 + 3] = 255;  // one opaque pixel at (70, 0)
  files.files["p.hzc"] = test::rgba_picture(100, 3, px);
  GraphBuff g;
  ASSERT_TRUE(g.load_texture("p.hzc", files.files["p.hzc"]).ok());
  const uint64_t gen = g.generation;
  // Eviction drops the pixels and builds an alpha hit mask without bumping the generation.
  g.evict_cpu_pixels();
  EXPECT_TRUE(g.evicted);
  EXPECT_FALSE(g.image);
  ASSERT_TRUE(g.alpha_hit_mask);
  EXPECT_EQ(g.alpha_hit_mask->size(), 5u);
  EXPECT_TRUE(g.hit_mask_bit(70, 0));
  EXPECT_FALSE(g.hit_mask_bit(69, 0));
  EXPECT_EQ(g.generation, gen);

  // The file has since become a multi-entry picture: restore fails, slot stays evicted.
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = 1;
  o.height = 1;
  auto saved = files.files["p.hzc"];
  files.files["p.hzc"] = picture::encode(o, std::vector<uint8_t>{1, 2, 3, 4});
  // Restore re-reads the slot's texture_path from the given files.
  auto st = g.ensure_cpu_pixels(files);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().root(), "Unexpected texture type: Multi32Bit");
  EXPECT_TRUE(g.evicted);

  files.files["p.hzc"] = saved;
  ASSERT_TRUE(g.ensure_cpu_pixels(files).ok());
  EXPECT_FALSE(g.evicted);
  // The restored pixels match the original, and the generation is unchanged.
  EXPECT_EQ(g.image->pixels, px);
  EXPECT_EQ(g.generation, gen);
}

TEST(GraphBuff, TextRegionClip) {
  GraphBuff g;
  // A 20x10 raster shown as 10x5 at origin (4, 2), with scale 2.
  ASSERT_TRUE(g.load_from_owned_rgba(std::vector<uint8_t>(20 * 10 * 4), 20, 10, 10, 5, 4, 2, 2.0f).ok());
  auto full = g.text_texture_region(20, 10, std::nullopt);
  ASSERT_TRUE(full);
  // At 2 raster pixels a virtual pixel, origin x 4 gives 2, origin y 2 gives 1, and raster width
  // 20 gives 10.
  EXPECT_FLOAT_EQ(full->dst_x, 2);
  EXPECT_FLOAT_EQ(full->dst_y, 1);
  EXPECT_FLOAT_EQ(full->dst_w, 10);
  // The region spans virtual x 2..12, and a clip from x 5, 4 wide, keeps 5..9. That is 4 virtual
  // pixels, starting (5 - 2) * 2 = 6 raster pixels in and 8 raster pixels wide.
  auto clipped = g.text_texture_region(20, 10, ClipRect{5, 0, 4, 0});
  ASSERT_TRUE(clipped);
  EXPECT_FLOAT_EQ(clipped->dst_x, 0);
  EXPECT_FLOAT_EQ(clipped->dst_y, 1);
  EXPECT_FLOAT_EQ(clipped->dst_w, 4);
  EXPECT_FLOAT_EQ(clipped->src_x, 6);
  EXPECT_FLOAT_EQ(clipped->src_w, 8);
  // A clip from x -20 to -15 misses the region, and a zero-width raster gives no region at all.
  EXPECT_FALSE(g.text_texture_region(20, 10, ClipRect{-20, 0, 5, 5}));
  EXPECT_FALSE(g.text_texture_region(0, 10, std::nullopt));
}

TEST(GraphBuff, CopyRectClipped) {
  Image src = Image::make(10, 1, PixelFormat::Rgba8);
  for (uint32_t i = 0; i < 10; ++i) src.pixels[4 * i] = static_cast<uint8_t>(i);
  Image dst = Image::make(4, 1, PixelFormat::Rgba8);
  // Drawn at x -5, source columns 5..8 land in the four destination columns; 0..4 fall off the
  // left and 9 off the right.
  ASSERT_TRUE(copy_rect_clipped(src, 0, 0, 10, 1, dst, -5, 0).ok());
  EXPECT_EQ(dst.pixels[0], 5);  // column sx + 5
  EXPECT_EQ(dst.pixels[12], 8);
  Image la = Image::make(4, 1, PixelFormat::LumaAlpha8);
  EXPECT_EQ(copy_rect_clipped(src, 0, 0, 1, 1, la, 0, 0).error().message(),
            "copy_rect_clipped: dest image is not in RGBA8 format");
  // A source rectangle beyond the source image is refused rather than read.
  EXPECT_FALSE(copy_rect_clipped(src, 8, 0, 4, 1, dst, 0, 0).ok());
}

TEST(GraphBuff, SnapshotRoundTrips) {
  test::MemoryFiles files;
  files.files["a.hzc"] = test::rgba_picture(2, 1, solid(2, 1, 200, 100, 50, 255));
  GraphBuff file_slot;
  ASSERT_TRUE(file_slot.load_texture("a.hzc", files.files["a.hzc"]).ok());
  file_slot.set_color_tone(50, 50, 50);
  // A slot loaded from a file snapshots its path and tone, not its pixels.
  auto s = file_slot.capture_snapshot_with_id(3);
  EXPECT_FALSE(s.rgba);  // re-read on load
  GraphBuff back;
  // Applying the snapshot re-reads a.hzc and applies the 50 percent tone again, so the pixels
  // equal the toned ones.
  ASSERT_TRUE(back.apply_snapshot_v1(s, files).ok());
  EXPECT_EQ(back.image->pixels, file_slot.image->pixels);  // tone re-applied
  EXPECT_EQ(back.r_value, 50);

  GraphBuff text;
  ASSERT_TRUE(text.load_from_owned_rgba(solid(4, 2, 1, 2, 3, 4), 4, 2, 2, 1, 3, 3, 2.0f).ok());
  // A raw RGBA slot has no file to re-read, so its snapshot carries the pixels.
  auto ts = text.capture_snapshot_with_id(4070);
  ASSERT_TRUE(ts.rgba);
  GraphBuff tb;
  ASSERT_TRUE(tb.apply_snapshot_v1(ts, files).ok());
  // The origin (3, 3) and scale 2 come back as 0, while the display width 2 is kept.
  EXPECT_EQ(tb.raster_origin_x, 0);
  EXPECT_EQ(tb.scale, 0.0f);
  EXPECT_EQ(tb.display_width, 2);
  EXPECT_EQ(tb.image->pixels, text.image->pixels);

  s.texture_path = "missing.hzc";
  auto st = tb.apply_snapshot_v1(s, files);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind("apply_snapshot_v1: failed to read missing.hzc from vfs", 0), 0u);
}

TEST(GraphBuff, GlyphLoaderEmptiesSlotOnlyOnceTheFileParses) {
  picture::EncodeOptions o;
  o.texture_type = 4;
  o.width = 2;
  o.height = 1;
  GraphBuff g;
  // Type 4 is the 1-bit glyph: every pixel gets luma 255, and value 1 becomes alpha 255 while 0
  // stays alpha 0.
  ASSERT_TRUE(g.load_gaiji_fontface_glyph("a", picture::encode(o, std::vector<uint8_t>{1, 0})).ok());
  EXPECT_EQ(g.load_kind, GraphBuffLoadKind::Gaiji);
  EXPECT_FALSE(g.pristine);
  EXPECT_EQ(g.image->pixels, (std::vector<uint8_t>{255, 255, 255, 0}));
  // Not a glyph file: the old glyph stays.
  EXPECT_FALSE(g.load_gaiji_fontface_glyph("b", std::vector<uint8_t>{1, 2, 3}).ok());
  EXPECT_TRUE(g.texture_ready);
  // A glyph file whose block holds no whole entry: parsed, then the slot is emptied.
  o.unpacked_size = 1;
  auto st = g.load_gaiji_fontface_glyph("c", picture::encode(o, std::vector<uint8_t>{1}));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().root(), "Invalid index: 0");
  EXPECT_FALSE(g.texture_ready);
}

}  // namespace
}  // namespace zantho
