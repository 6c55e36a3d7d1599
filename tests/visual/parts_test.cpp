/*
 * Tests the parts layer. PartsManager keeps item slots, each with a multi-entry picture and a
 * primitive id, plus a stack of eight timed motions that report (parts id, entry id) pairs when
 * done. MotionManager draws a finished entry into the texture of the item's primitive. Colour
 * toning is covered too, along with snapshot capture and apply with file reloading, and the
 * refusal of damaged snapshots without touching the current state.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/test_files.hpp"
#include "visual/visual_state.hpp"
#include "visual/parts_manager.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// A parts picture of `entries` 2x2 entries; entry e is filled with (10e+1, 10e+2, 10e+3, 255).
std::vector<uint8_t> parts_picture(uint32_t entries, uint16_t ox = 1, uint16_t oy = 1) {
  std::vector<uint8_t> raw;
  for (uint32_t e = 0; e < entries; ++e) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i) {
      for (uint8_t c : {uint8_t(10 * e + 1), uint8_t(10 * e + 2), uint8_t(10 * e + 3), uint8_t(255)}) rgba.push_back(c);
    }
    // Each 2x2 entry is converted to the stored layout of texture type 2, and the entries are
    // concatenated; encode then adds size, offset and entry count.
    auto stored = picture::stored_from_rgba(2, rgba);
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = 2;
  o.height = 2;
  o.offset_x = ox;
  o.offset_y = oy;
  o.entry_count = entries;
  return picture::encode(o, raw);
}

TEST(PartsMotion, SlotsAreAStackOfEight) {
  PartsManager pm;
  std::vector<std::pair<uint8_t, uint8_t>> done;
  // Parts 3 runs 10 ms and the rest run 1000 ms, so only 3 finishes in the first 10 ms tick.
  for (uint8_t id = 0; id < 8; ++id) pm.set_motion(id, 1, id == 3 ? 10 : 1000);
  pm.set_motion(8, 1, 10);
  EXPECT_FALSE(pm.motion_running(8));  // all eight busy
  // done receives one (parts id, entry id) pair per finished motion, here (3, 1).
  pm.tick_motions(10, done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (std::pair<uint8_t, uint8_t>{3, 1}));
  pm.set_motion(8, 2, 10);
  EXPECT_EQ(pm.motions[3].parts_id, 8);  // the freed slot is the next one taken

  // Restarting a running item reuses its slot from zero.
  pm.tick_motions(5, done);
  // Parts 5 is still running in slot 5, so restarting it keeps the slot and resets elapsed and
  // entry.
  pm.set_motion(5, 4, 100);
  EXPECT_EQ(pm.motions[5].parts_id, 5);
  EXPECT_EQ(pm.motions[5].elapsed, 0u);
  EXPECT_EQ(pm.motions[5].entry_id, 4);
}

TEST(PartsMotion, HoldZeroDeltaAndOneMillisecond) {
  PartsManager pm;
  std::vector<std::pair<uint8_t, uint8_t>> done;
  // Parts 3 takes slot 0 with 100 ms, and parts 4 takes slot 1 with 1 ms.
  pm.set_motion(3, 0, 100);
  pm.set_motion(4, 0, 1);
  // An item marked running holds its motion, so elapsed stays 0 through the 60 ms tick.
  pm.items[3].running = true;
  pm.tick_motions(0, done);
  EXPECT_TRUE(done.empty());
  pm.tick_motions(60, done);
  EXPECT_EQ(done.size(), 1u);  // parts 4 finished on the first positive delta
  EXPECT_EQ(pm.motions[0].elapsed, 0u);  // held
  pm.items[3].running = false;
  pm.tick_motions(60, done);
  // 60 + 39 = 99 ms, one short of the 100 ms of parts 3.
  pm.tick_motions(39, done);
  EXPECT_EQ(done.size(), 1u);
  pm.tick_motions(1, done);
  EXPECT_EQ(done.size(), 2u);
  pm.stop_motion(3);  // nothing running: no change
  EXPECT_EQ(pm.free_top, 0);
}

TEST(PartsItem, LoadsOnlyMultiEntryPicturesAndTonesCompound) {
  test::MemoryFiles files;
  PartsItem item;
  ASSERT_TRUE(item.load_texture("p.hzc", parts_picture(2)).ok());
  EXPECT_TRUE(item.loaded);
  EXPECT_EQ(item.picture.entry_count, 2u);
  EXPECT_EQ(item.r_value, 100);
  auto single = test::rgba_picture(1, 1, {1, 2, 3, 4});
  auto st = item.load_texture("s.hzc", single);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().to_string().find("Unexpected texture type: Single32Bit"), std::string::npos);
  EXPECT_EQ(item.texture_name, "p.hzc");  // unchanged
  // Toning multiplies the stored pixels, so two 50% passes on red 11 give 11*50/100 = 5, then
  // 5*50/100 = 2, while r_value keeps only the last setting, 50.
  item.color_tone(50, 50, 50);
  item.color_tone(50, 50, 50);
  auto img = item.picture.get_texture(1);
  ASSERT_TRUE(img.ok());
  EXPECT_EQ(img->pixels[0], 11 * 50 / 100 * 50 / 100);  // a quarter, compounded
  EXPECT_EQ(item.r_value, 50);
}

TEST(PartsSnapshot, RestoresItemsAndRefusesOutOfRangeState) {
  test::MemoryFiles files;
  files.files["p.hzc"] = parts_picture(3);
  PartsManager pm;
  ASSERT_TRUE(pm.items[2].load_texture("p.hzc", files.files["p.hzc"]).ok());
  pm.items[2].prim_id = 40;
  pm.items[7].prim_id = 9;
  pm.set_motion(2, 1, 500);
  // The capture holds item 2's texture name, primitive ids 40 and 9, and the running motion.
  auto snap = pm.capture_snapshot_v1();

  PartsManager restored;
  restored.items[50].prim_id = 77;
  // Apply reloads item 2's picture from files by its name and overwrites item 50 with its captured
  // empty state.
  ASSERT_TRUE(restored.apply_snapshot_v1(snap, files).ok());
  EXPECT_EQ(restored.capture_snapshot_v1(), snap);
  EXPECT_EQ(restored.items[2].picture.entry_count, 3u);
  EXPECT_EQ(restored.items[50].prim_id, 0);

  // Ten items: every other item starts fresh.
  auto ten = snap;
  ten.items.resize(10);
  restored.items[50].prim_id = 77;
  ASSERT_TRUE(restored.apply_snapshot_v1(ten, files).ok());
  EXPECT_EQ(restored.items.size(), kPartsItemCount);
  EXPECT_EQ(restored.items[50].prim_id, 0);

  struct Bad {
    const char* what;
    void (*damage)(PartsManagerSnapshotV1&);
  };
  // Each case breaks one bound that apply checks: 65 items, 9 motions, a free top of 9, free id 8,
  // a free list 12 long, parts id 64, motion id 200 or primitive id 4096.
  const Bad bad[] = {
      {"items", [](PartsManagerSnapshotV1& s) { s.items.resize(65); }},
      {"motions", [](PartsManagerSnapshotV1& s) { s.motions.resize(9); }},
      {"free top", [](PartsManagerSnapshotV1& s) { s.free_top = 9; }},
      {"free id", [](PartsManagerSnapshotV1& s) { s.free_ids[4] = 8; }},
      {"free list", [](PartsManagerSnapshotV1& s) { s.free_ids.resize(12, 0); }},
      {"motion parts", [](PartsManagerSnapshotV1& s) { s.motions[0].parts_id = 64; }},
      {"motion id", [](PartsManagerSnapshotV1& s) { s.motions[1].id = 200; }},
      {"slot", [](PartsManagerSnapshotV1& s) { s.items[3].prim_id = 4096; }},
  };
  for (const Bad& b : bad) {
    auto s = snap;
    b.damage(s);
    PartsManager target;
    target.items[5].prim_id = 123;
    EXPECT_FALSE(target.apply_snapshot_v1(s, files).ok()) << b.what;
    // A refused apply leaves the target as it was, here item 5's primitive id.
    EXPECT_EQ(target.items[5].prim_id, 123) << b.what;
  }
}

TEST(PartsSnapshot, MissingOrDamagedFileRefuses) {
  test::MemoryFiles files;
  files.files["p.hzc"] = parts_picture(2);
  PartsManager pm;
  ASSERT_TRUE(pm.items[2].load_texture("p.hzc", files.files["p.hzc"]).ok());
  auto snap = pm.capture_snapshot_v1();
  files.files.clear();
  PartsManager restored;
  restored.items[9].prim_id = 5;
  // With the file gone the reload fails, the error names the file, and item 9 is left untouched.
  const Status gone = restored.apply_snapshot_v1(snap, files);
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().to_string().find("p.hzc"), std::string::npos) << gone.error().to_string();
  EXPECT_EQ(restored.items[9].prim_id, 5);

  files.files["p.hzc"] = test::rgba_picture(1, 1, {1, 2, 3, 4});  // not a parts picture
  restored.items[9].prim_id = 5;
  EXPECT_FALSE(restored.apply_snapshot_v1(snap, files).ok());
  EXPECT_EQ(restored.items[9].prim_id, 5);
}

TEST(PartsDrawing, FinishedMotionsDrawTheirEntryIntoTheSlot) {
  test::MemoryFiles files;
  auto mm = std::make_unique<MotionManager>();
  ASSERT_TRUE(mm->load_texture_from_buff(30, std::vector<uint8_t>(4 * 4 * 4, 0), 4, 4).ok());
  PartsItem& item = mm->parts_manager.items[6];
  ASSERT_TRUE(item.load_texture("p.hzc", parts_picture(2)).ok());
  item.prim_id = 30;
  // Item 6 draws into the 4x4 texture of primitive 30, and its 5000 ms motion shows entry 1.
  mm->parts_manager.set_motion(6, 1, 5000);
  const uint64_t gen = mm->graphs[30].generation;
  // The negative delta ends the motion at once, and its entry is drawn into the slot.
  mm->update_parts_motions(-16, files);  // skipping finishes every parts motion
  EXPECT_FALSE(mm->parts_manager.motion_running(6));
  const Image& img = *mm->graphs[30].image;
  // Entry 1 at offset (1, 1), every byte of each pixel in place; nothing else touched.
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      // Entry 1 of parts_picture is filled with 11, 12, 13, 255, and the picture offset (1, 1)
      // places its 2x2 block at x and y from 1 to 2.
      const std::vector<uint8_t> want = inside ? std::vector<uint8_t>{11, 12, 13, 255} : std::vector<uint8_t>(4, 0);
      const auto at = img.pixels.begin() + (y * 4 + x) * 4;
      EXPECT_EQ(std::vector<uint8_t>(at, at + 4), want) << x << "," << y;
    }
  }
  EXPECT_GT(mm->graphs[30].generation, gen);
  EXPECT_TRUE(mm->graphs[30].pixels_modified);

  // Entries beyond the picture, unloaded slots and too small slots draw nothing.
  const uint64_t g2 = mm->graphs[30].generation;
  // Entry 2 lies past a two-entry picture: the call still succeeds, but the generation does not
  // move.
  EXPECT_TRUE(mm->draw_parts_to_texture(6, 2, files).ok());
  EXPECT_EQ(mm->graphs[30].generation, g2);
  item.prim_id = 31;
  // Primitive 31 has no texture loaded yet, so drawing succeeds without doing anything.
  EXPECT_TRUE(mm->draw_parts_to_texture(6, 0, files).ok());
  ASSERT_TRUE(mm->load_texture_from_buff(31, std::vector<uint8_t>(2 * 2 * 4, 0), 2, 2).ok());
  const uint64_t g3 = mm->graphs[31].generation;
  // A 2x2 slot cannot hold a 2x2 entry at offset (1, 1), which needs 3x3, so nothing is drawn.
  EXPECT_TRUE(mm->draw_parts_to_texture(6, 0, files).ok());
  EXPECT_EQ(mm->graphs[31].generation, g3);
}

// A wide entry: whole groups of pixels and the ones left over in each row land
// with every byte in place, and nothing around them changes.
TEST(PartsDrawing, WideEntryLandsPixelForPixel) {
  test::MemoryFiles files;
  auto mm = std::make_unique<MotionManager>();
  constexpr uint32_t kSlotW = 16, kSlotH = 5, kW = 11, kH = 3, kOx = 2, kOy = 1;
  // A 16x5 slot holds an 11x3 entry placed at (2, 1), so the entry covers x 2 to 12 and y 1 to 3.
  ASSERT_TRUE(mm->load_texture_from_buff(40, std::vector<uint8_t>(kSlotW * kSlotH * 4, 0), kSlotW, kSlotH).ok());
  auto pixel = [](uint32_t x, uint32_t y) {
    // Every byte depends on x or y, so a pixel or byte landing in the wrong place changes the
    // comparison.
    return std::vector<uint8_t>{uint8_t(1 + x), uint8_t(100 + y), uint8_t(200 + x), uint8_t(50 + x + y)};
  };
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      const auto p = pixel(x, y);
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  }
  const auto stored = picture::stored_from_rgba(2, rgba);
  std::vector<uint8_t> raw = stored;
  // The same stored entry is appended twice to make two entries, and entry 1 is the one drawn.
  raw.insert(raw.end(), stored.begin(), stored.end());
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = kW;
  o.height = kH;
  o.offset_x = kOx;
  o.offset_y = kOy;
  o.entry_count = 2;
  PartsItem& item = mm->parts_manager.items[3];
  ASSERT_TRUE(item.load_texture("w.hzc", picture::encode(o, raw)).ok());
  item.prim_id = 40;
  EXPECT_TRUE(mm->draw_parts_to_texture(3, 1, files).ok());
  const Image& img = *mm->graphs[40].image;
  for (uint32_t y = 0; y < kSlotH; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      const bool inside = x >= kOx && x < kOx + kW && y >= kOy && y < kOy + kH;
      const auto want = inside ? pixel(x - kOx, y - kOy) : std::vector<uint8_t>(4, 0);
      const auto at = img.pixels.begin() + (y * img.width + x) * 4;
      EXPECT_EQ(std::vector<uint8_t>(at, at + 4), want) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace zantho
