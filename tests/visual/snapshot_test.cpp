/*
 * Checks that a visual-state snapshot captured from the busy fixture restores exactly onto another
 * manager, and that any bad input refuses the whole restore. Each test captures with
 * capture_snapshot_v1, then calls apply_snapshot_v1 with the fixture's in-memory files or a copy
 * with one file replaced, erased or grown. A good restore is judged by capturing again and
 * comparing, with text slots expected back marked dirty. A refused restore is judged by prior
 * state on the target (colour 9, slot 7, prim 40, parts item 2, text 77) surviving unchanged.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/test_files.hpp"
#include "support/busy_motion_fixture.hpp"
#include "visual/visual_state.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using test::Busy;
using test::gradient;

TEST(MotionSnapshot, CaptureThenApplyOnAFreshManagerGivesTheSameState) {
  Busy b;
  const MotionManagerSnapshotV1 s1 = b.mm->capture_snapshot_v1();
  ASSERT_EQ(s1.graphs.size(), 3u);  // 7, 8, 9: no text raster
  EXPECT_FALSE(s1.graphs[0].rgba);  // the file and one tone rebuild slot 7
  EXPECT_TRUE(s1.graphs[1].rgba);   // slot 8 was toned twice: its pixels are kept

  auto fresh = std::make_unique<MotionManager>();
  // The snapshot holds only a path for slot 7, so apply has to read the picture back from b.files.
  ASSERT_TRUE(fresh->apply_snapshot_v1(s1, b.files).ok());
  // A restored text slot always comes back marked for redrawing.
  MotionManagerSnapshotV1 expected = s1;
  for (auto& t : expected.text.items) t.dirty = true;
  EXPECT_EQ(fresh->capture_snapshot_v1(), expected);
  // The snapshot keeps no pixels for slot 7, so equal captures do not prove its picture was
  // rebuilt from the file and tone; the pixels are compared directly.
  for (uint16_t id : {7, 8, 9}) {
    ASSERT_TRUE(fresh->graphs[id].image) << id;
    EXPECT_EQ(fresh->graphs[id].image->pixels, b.mm->graphs[id].image->pixels) << id;
  }
  EXPECT_EQ(fresh->parts_manager.items[2].picture.entries, b.mm->parts_manager.items[2].picture.entries);
  EXPECT_EQ(fresh->prim_manager.get_prim_immutable(2).x, b.mm->prim_manager.get_prim_immutable(2).x);

  // A second round trip is stable too.
  auto third = std::make_unique<MotionManager>();
  // Restoring from a restored manager's capture must not drift, so a third manager is expected to
  // reach the same dirty-marked state.
  ASSERT_TRUE(third->apply_snapshot_v1(fresh->capture_snapshot_v1(), b.files).ok());
  EXPECT_EQ(third->capture_snapshot_v1(), expected);
}

TEST(MotionSnapshot, ApplyDropsMotionsKeepsLipSlotsAndRaisesGenerations) {
  Busy b;
  MotionManager& m = *b.mm;
  const auto s = m.capture_snapshot_v1();
  // Generations are read before the apply so the test can see that applying onto the same manager
  // raises them.
  const uint64_t gen7 = m.graphs[7].generation, mask_gen = m.dissolve.mask.generation;
  ASSERT_TRUE(m.apply_snapshot_v1(s, b.files).ok());
  // Every running motion of the five kinds is dropped, while lip slot 0 keeps its primitive.
  EXPECT_EQ(m.move_motions.running_count() + m.rotation_motions.running_count() + m.scale_motions.running_count() +
                m.z_motions.running_count() + m.alpha_motions.running_count(),
            0u);
  EXPECT_EQ(m.move_motions.high_water, 0u);
  EXPECT_FALSE(m.v3d_motion.running());
  EXPECT_EQ(m.v3d_motion.x, 0);
  EXPECT_TRUE(m.sprite_anims.anims.empty());
  EXPECT_EQ(m.snow_motions.enabled_count(), 0u);
  EXPECT_EQ(m.lip_motions.slots[0].prim_id, 5);
  EXPECT_GT(m.graphs[7].generation, gen7);
  EXPECT_GT(m.dissolve.mask.generation, mask_gen);
  EXPECT_FALSE(m.graphs[4070].texture_ready);
}

TEST(MotionSnapshot, DissolveTypesAndBadIdsOnApply) {
  Busy b;
  auto s = b.mm->capture_snapshot_v1();
  struct Case {
    uint8_t saved;
    DissolveType restored;
  };
  // Saved bytes 1 and 3 map to their types; 5 and 200 fall back to None, and the elapsed time is
  // restored whatever the type.
  for (const Case c : {Case{1, DissolveType::Static}, Case{3, DissolveType::ColoredFadeOut},
                       Case{5, DissolveType::None}, Case{200, DissolveType::None}}) {
    s.dissolve.dissolve_type = c.saved;
    auto m = std::make_unique<MotionManager>();
    ASSERT_TRUE(m->apply_snapshot_v1(s, b.files).ok());
    EXPECT_EQ(m->dissolve.dissolve_type, c.restored) << int(c.saved);
    EXPECT_EQ(m->dissolve.elapsed_ms, s.dissolve.elapsed_ms);
  }
  // A copy of the first picture slot with id 5000 is appended, and apply still reports success.
  s.graphs.push_back(s.graphs[0]);
  s.graphs.back().id = 5000;
  auto m = std::make_unique<MotionManager>();
  EXPECT_TRUE(m->apply_snapshot_v1(s, b.files).ok());
}

TEST(MotionSnapshot, DamagedPictureRefusesTheWholeRestore) {
  Busy b;
  const auto s = b.mm->capture_snapshot_v1();
  auto target = std::make_unique<MotionManager>();
  // Each piece of prior state here is checked after every refused restore to show that none of it
  // was overwritten.
  ASSERT_TRUE(target->load_texture_from_buff(7, gradient(1, 1), 1, 1).ok());
  target->color_manager.at(9) = ColorItem{9, 9, 9, 9};
  target->prim_manager.prim_init_with_type(40, PrimType::PrimTypeTile);
  ASSERT_TRUE(target->prim_manager.set_prim_group_in(0, 40).ok());
  ASSERT_TRUE(target->text_manager.mark_text_read(77));
  // readed_text is a bitmap of 32-bit words: text 77 sits in word 2, bit 13, and the snapshot must
  // not have it set.
  ASSERT_FALSE(s.text.readed_text[77 / 32] & (1u << (77 % 32)));

  struct Damage {
    const char* path;
    std::vector<uint8_t> bytes;
  };
  auto truncated = b.files.files["p.hzc"];
  truncated.resize(truncated.size() / 2);
  // Each case replaces one file in a copy of the fixture's files, and the error text must name
  // that file.
  for (const Damage& d : {Damage{"a.hzc", {1, 2, 3}}, Damage{"m.hzc", test::rgba_picture(1, 1, {1, 2, 3, 4})},
                          Damage{"p.hzc", truncated}}) {
    test::MemoryFiles files = b.files;
    files.files[d.path] = d.bytes;
    auto st = target->apply_snapshot_v1(s, files);
    ASSERT_FALSE(st.ok()) << d.path;
    EXPECT_NE(st.error().to_string().find(d.path), std::string::npos) << st.error().to_string();
    EXPECT_EQ(target->color_manager.at(9), (ColorItem{9, 9, 9, 9})) << d.path;
    EXPECT_EQ(target->graphs[7].width, 1) << d.path;
    EXPECT_EQ(target->prim_manager.get_prim_immutable(40).parent, 0) << d.path;
    EXPECT_FALSE(target->parts_manager.items[2].loaded) << d.path;
    EXPECT_TRUE(target->text_manager.is_text_read(77)) << d.path;
  }
  // The tree built for a refused restore is never the one a later restore installs.
  ASSERT_TRUE(target->apply_snapshot_v1(s, b.files).ok());
  // The prim tree now equals the snapshot's, so prim 40 from the earlier set-up is gone.
  EXPECT_EQ(target->prim_manager.capture_snapshot_v1(), s.prims);
}

// A saved picture, mask or parts file that has grown past what the render
// device can draw refuses the restore, as a damaged one does, before it is
// unpacked; at the limit everything restores.
TEST(MotionSnapshot, PictureBeyondTheDeviceLimitRefusesTheWholeRestore) {
  Busy b;
  const auto s = b.mm->capture_snapshot_v1();
  auto target = std::make_unique<MotionManager>();
  // A limit of 4 makes the 5-wide pictures below too big.
  target->max_picture_side = 4;
  target->color_manager.at(9) = ColorItem{9, 9, 9, 9};
  // Builds a 5x2 picture of the given texture type and entry count, filled with 7s; the buffer
  // holds 5 * 2 * bytes_per_pixel(type) * entries bytes.
  auto wide = [](uint16_t type, uint32_t entries) {
    picture::EncodeOptions o;
    o.texture_type = type;
    o.width = 5;
    o.height = 2;
    o.entry_count = entries;
    return picture::encode(o, std::vector<uint8_t>(5 * 2 * picture::bytes_per_pixel(type) * entries, 7));
  };
  struct Case {
    const char* path;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{"a.hzc", wide(1, 1)}, Case{"m.hzc", wide(3, 1)}, Case{"p.hzc", wide(2, 2)}}) {
    test::MemoryFiles files = b.files;
    files.files[c.path] = c.bytes;
    auto st = target->apply_snapshot_v1(s, files);
    ASSERT_FALSE(st.ok()) << c.path;
    EXPECT_NE(st.error().to_string().find(c.path), std::string::npos) << st.error().to_string();
    EXPECT_NE(st.error().to_string().find("picture 5x2 is larger than the renderer's limit of 4x4"), std::string::npos)
        << st.error().to_string();
    EXPECT_EQ(target->color_manager.at(9), (ColorItem{9, 9, 9, 9})) << c.path;
    EXPECT_FALSE(target->parts_manager.items[2].loaded) << c.path;
  }
  // With the fixture's own files the same limit of 4 lets the restore go through.
  ASSERT_TRUE(target->apply_snapshot_v1(s, b.files).ok());
  EXPECT_TRUE(target->parts_manager.items[2].loaded);
}

TEST(MotionSnapshot, DamagedTextSlotRefusesTheWholeRestore) {
  Busy b;
  auto s = b.mm->capture_snapshot_v1();
  // Slot 4 gets wait points 5 then 2, which apply refuses, naming the slot.
  s.text.items[4].wait_points = {{5, -1}, {2, -1}};
  auto target = std::make_unique<MotionManager>();
  target->color_manager.at(9) = ColorItem{9, 9, 9, 9};
  ASSERT_TRUE(target->text_manager.mark_text_read(77));
  const auto before = target->capture_snapshot_v1();
  auto st = target->apply_snapshot_v1(s, b.files);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().to_string().find("text slot 4"), std::string::npos) << st.error().to_string();
  // The whole capture, not just a few fields, must equal the one taken before the refused apply.
  EXPECT_EQ(target->capture_snapshot_v1(), before);
  EXPECT_TRUE(target->text_manager.is_text_read(77));
}

TEST(MotionSnapshot, MissingPictureFileRefusesTheWholeRestore) {
  Busy b;
  const auto s = b.mm->capture_snapshot_v1();
  test::MemoryFiles files = b.files;
  files.files.erase("a.hzc");
  auto m = std::make_unique<MotionManager>();
  m->color_manager.colors[9] = ColorItem{9, 9, 9, 9};
  const Status st = m->apply_snapshot_v1(s, files);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().to_string().find("a.hzc"), std::string::npos) << st.error().to_string();
  // The error names both the file and slot 7, whose picture comes from a.hzc.
  EXPECT_NE(st.error().to_string().find("restore picture slot 7"), std::string::npos) << st.error().to_string();
  // Slot 8 has no image, so nothing restored before the failure was kept.
  EXPECT_FALSE(m->graphs[8].image) << "no picture was restored";
  EXPECT_EQ(m->color_manager.at(9), (ColorItem{9, 9, 9, 9}));
}

}  // namespace
}  // namespace zantho

namespace zantho {
namespace {

TEST(MotionSnapshot, TonedPixelsSurviveWhenThePathCannotRebuildThem) {
  struct Case {
    const char* what;
    std::vector<std::array<int32_t, 3>> tones;
    bool keeps_pixels;
  };
  // Whether pixels are stored depends on whether the file plus the last tone can rebuild them: two
  // tones, even one ending at 100, keep them, while a single tone or 100 on a fresh picture do
  // not.
  const Case cases[] = {
      {"one tone", {{50, 60, 70}}, false},
      {"two tones", {{50, 50, 50}, {50, 50, 50}}, true},
      {"tone then back to 100", {{50, 50, 50}, {100, 100, 100}}, true},
      {"100 on a fresh picture", {{100, 100, 100}}, false},
  };
  for (const Case& c : cases) {
    test::MemoryFiles files;
    files.files["a.hzc"] = test::rgba_picture(4, 4, gradient(4, 4));
    auto mm = std::make_unique<MotionManager>();
    ASSERT_TRUE(mm->graphs[3].load_texture("a.hzc", files.files["a.hzc"]).ok());
    for (const auto& t : c.tones) mm->graph_color_tone(3, t[0], t[1], t[2], files);
    const auto s = mm->capture_snapshot_v1();
    ASSERT_EQ(s.graphs.size(), 1u);
    EXPECT_EQ(s.graphs[0].rgba.has_value(), c.keeps_pixels) << c.what;
    auto restored = std::make_unique<MotionManager>();
    ASSERT_TRUE(restored->apply_snapshot_v1(s, files).ok()) << c.what;
    // Either way, the restored pixels and path must match the original.
    EXPECT_EQ(restored->graphs[3].image->pixels, mm->graphs[3].image->pixels) << c.what;
    EXPECT_EQ(restored->graphs[3].texture_path, "a.hzc") << c.what;
  }
}

}  // namespace
}  // namespace zantho
