#include "visual/visual_state.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/test_files.hpp"

namespace zantho {
namespace {

class FakeUploads : public TextureGenerations {
 public:
  std::map<uint16_t, uint64_t> gens;
  std::optional<uint64_t> uploaded_generation(uint16_t id) const override {
    auto it = gens.find(id);
    if (it == gens.end()) return std::nullopt;
    return it->second;
  }
};

// A 4x4 picture, opaque only in its left half, offset (1, 1), as sprite 10 at
// (20, 30) in group 2 at (100, 0) under the root.
struct Scene {
  test::MemoryFiles files;
  MotionManager mm;
  Scene() {
    std::vector<uint8_t> px(4 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 2; ++x) px[(y * 4 + x) * 4 + 3] = 255;
    files.files["s.hzc"] = test::rgba_picture(4, 4, px, 1, 1);
    EXPECT_TRUE(mm.graphs[7].load_texture("s.hzc", files.files["s.hzc"]).ok());
    auto& pm = mm.prim_manager;
    EXPECT_TRUE(pm.set_prim_group_in(0, 2).ok());
    pm.prim_init_with_type(10, PrimType::PrimTypeSprt);
    EXPECT_TRUE(pm.set_prim_group_in(2, 10).ok());
    pm.prim(2).x = 100;
    pm.prim(10).x = 20;
    pm.prim(10).y = 30;
    pm.prim(10).texture_id = 7;
  }
};

TEST(MotionManagerHit, SpriteHitsFollowAlphaAndSurviveEviction) {
  Scene s;
  // Picture pixel (px, py) sits at (121 + px, 31 + py).
  struct Probe {
    int x, y;
    bool hit;
  };
  const Probe probes[] = {{121, 31, true}, {122, 34, true}, {123, 31, false}, {120, 31, false}, {121, 35, false}};
  for (const auto& p : probes) EXPECT_EQ(s.mm.prim_hit(10, false, true, p.x, p.y), p.hit) << p.x << "," << p.y;
  EXPECT_FALSE(s.mm.prim_hit(10, false, false, 121, 31));

  FakeUploads up;
  up.gens[7] = s.mm.graphs[7].generation;
  s.mm.evict_uploaded_cpu_pixels(up);
  ASSERT_TRUE(s.mm.graphs[7].evicted);
  for (const auto& p : probes) EXPECT_EQ(s.mm.prim_hit(10, false, true, p.x, p.y), p.hit) << "evicted";

  // The GPU copy is current: nothing is re-read. Once it is gone, pixels come back.
  s.mm.restore_evicted_cpu_pixels(s.files, up);
  EXPECT_TRUE(s.mm.graphs[7].evicted);
  up.gens.clear();
  s.mm.restore_evicted_cpu_pixels(s.files, up);
  EXPECT_FALSE(s.mm.graphs[7].evicted);
  EXPECT_TRUE(s.mm.graphs[7].image);
}

TEST(MotionManagerHit, VisibilityTreeShapeAndOddSprites) {
  Scene s;
  auto& pm = s.mm.prim_manager;
  pm.prim(10).draw_flag = false;
  EXPECT_FALSE(s.mm.prim_hit(10, false, true, 121, 31));
  EXPECT_TRUE(s.mm.prim_hit(10, true, true, 121, 31));
  pm.prim(10).draw_flag = true;
  pm.prim(2).draw_flag = false;
  EXPECT_FALSE(s.mm.prim_hit(10, true, true, 121, 31));  // a hidden ancestor always hides
  pm.prim(2).draw_flag = true;

  // A detached subtree is not hit unless its top is the custom root.
  pm.unlink_prim(2);
  EXPECT_FALSE(s.mm.prim_hit(10, false, true, 121, 31));
  pm.custom_root = 2;
  EXPECT_TRUE(s.mm.prim_hit(10, false, true, 121, 31));
  ASSERT_TRUE(pm.set_prim_group_in(0, 2).ok());

  // Sprites of the previous frame or out-of-range slots never index the slot table.
  for (int16_t id : {-1, -3, 4096, 32767}) {
    pm.prim(10).texture_id = id;
    EXPECT_FALSE(s.mm.prim_hit(10, false, true, 121, 31)) << id;
  }
  // -2 is the movie slot.
  ASSERT_TRUE(s.mm.graphs[kMovieGraphId].load_from_owned_rgba(std::vector<uint8_t>(4, 255), 1, 1, 1, 1, 0, 0, 0).ok());
  pm.prim(10).texture_id = -2;
  EXPECT_TRUE(s.mm.prim_hit(10, false, true, 120, 30));

  // A sprite-animation link that loops is no hit rather than a hang.
  pm.prim(10).sprt = 11;
  pm.prim(11).sprt = 10;
  EXPECT_FALSE(s.mm.prim_hit(10, false, true, 120, 30));
  // A group reached through a link that leads back to itself ends too.
  pm.prim(11).sprt = 2;
  EXPECT_FALSE(s.mm.prim_hit(10, false, true, 120, 30));
}

TEST(MotionManagerSnapshot, CaptureSkipsTextRastersAndApplyIgnoresBadIds) {
  Scene s;
  ASSERT_TRUE(s.mm.load_texture_from_buff(4070, std::vector<uint8_t>(4, 1), 1, 1).ok());
  s.mm.color_manager.at(9) = ColorItem{1, 2, 3, 4};
  auto snap = s.mm.capture_snapshot_v1();
  ASSERT_EQ(snap.graphs.size(), 1u);
  EXPECT_EQ(snap.graphs[0].id, 7);
  EXPECT_EQ(snap.colors.size(), 256u);

  MotionManager other;
  other.v3d_motion = {1, 2, 3};
  snap.graphs.push_back(snap.graphs[0]);
  snap.graphs.back().id = 5000;
  ASSERT_TRUE(other.apply_snapshot_v1(snap, s.files).ok());
  EXPECT_EQ(other.color_manager.at(9), (ColorItem{1, 2, 3, 4}));
  EXPECT_TRUE(other.graphs[7].texture_ready);
  EXPECT_EQ(other.prim_manager.get_prim_immutable(10).parent, 2);
  EXPECT_EQ(other.v3d_motion.z, 0);

  // A damaged tree is refused and leaves the tree as it was.
  snap.prims.prims[10].parent = 10;
  EXPECT_FALSE(other.apply_snapshot_v1(snap, s.files).ok());
  EXPECT_EQ(other.prim_manager.get_prim_immutable(10).parent, 2);
}

TEST(MotionManager, UnloadQueuesReleaseAndRefreshMarksUsers) {
  Scene s;
  s.mm.prim_manager.prim(10).attr = 0;
  s.mm.refresh_prims(7);
  EXPECT_EQ(s.mm.prim_manager.get_prim_immutable(10).attr, prim_attr::kChanged);
  s.mm.unload_graph(7);
  EXPECT_EQ(s.mm.released_graph_ids, (std::vector<uint16_t>{7}));
  EXPECT_FALSE(s.mm.graphs[7].texture_ready);
}

}  // namespace
}  // namespace zantho
