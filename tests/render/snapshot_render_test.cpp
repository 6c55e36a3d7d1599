// A restored save must look exactly like the scene it was made from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/busy_motion_fixture.hpp"
#include "support/headless_fixture.hpp"
#include "render/frame_renderer.hpp"
#include "files/snapshot_codec.hpp"

namespace zantho {
namespace {

constexpr uint32_t kW = 64, kH = 48;

class SnapshotRender : public test::HeadlessGl {
 protected:
  // Each manager gets its own renderer: the texture cache belongs to one scene.
  std::vector<uint8_t> draw(MotionManager& mm, const GameFileReader& files) {
    auto fr = FrameRenderer::create(device(), kW, kH);
    EXPECT_TRUE(fr.ok()) << fr.error().to_string();
    if (!fr.ok()) return {};
    auto st = (*fr)->render_virtual(device(), mm, files);
    EXPECT_TRUE(st.ok()) << st.error().to_string();
    auto bytes = (*fr)->target().read_back_rgba8(device());
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? std::move(bytes).value() : std::vector<uint8_t>{};
  }
};

TEST_F(SnapshotRender, RestoredBusySceneDrawsTheSamePixels) {
  test::Busy b;
  MotionManager& m = *b.mm;
  PrimManager& p = m.prim_manager;
  // Make the fixture's nodes visible and add one of each picture source: a
  // file picture (7), toned pixels kept in the save (8), raw pixels (9), a tile.
  p.prim(1).alpha = 255;
  for (int16_t id = 2; id <= 5; ++id) p.prim(id).alpha = 255;
  const std::pair<int16_t, int16_t> sprites[] = {{7, 8}, {8, 9}};
  for (auto [id, slot] : sprites) {
    p.prim_init_with_type(id, PrimType::PrimTypeSprt);
    ASSERT_TRUE(p.set_prim_group_in(1, id).ok());
    p.prim(id).alpha = 255;
    p.prim(id).texture_id = slot;
    p.prim(id).x = static_cast<int16_t>(20 + 6 * id);
    p.prim(id).y = 12;
  }
  m.color_manager.at(10) = ColorItem{200, 100, 50, 255};
  p.prim_init_with_type(10, PrimType::PrimTypeTile);
  ASSERT_TRUE(p.set_prim_group_in(0, 10).ok());
  p.prim(10).alpha = 200;
  p.prim(10).x = 40;
  p.prim(10).y = 30;
  p.prim(10).w = p.prim(10).h = 8;
  p.prim(10).tile = 10;
  m.reset_motions();  // what a load does to the running motions and the camera

  auto bytes = snapshot_codec::encode(m.capture_snapshot_v1());
  ASSERT_TRUE(bytes.ok());
  auto decoded = snapshot_codec::decode<MotionManagerSnapshotV1>(*bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  auto restored = std::make_unique<MotionManager>();
  ASSERT_TRUE(restored->apply_snapshot_v1(*decoded, b.files).ok());

  const auto before = draw(m, b.files);
  const auto after = draw(*restored, b.files);
  ASSERT_EQ(before.size(), size_t{kW} * kH * 4);
  EXPECT_TRUE(before == after);
  // The scene drew something besides the background.
  size_t drawn = 0;
  for (size_t i = 4; i < before.size(); i += 4) {
    drawn += std::memcmp(before.data(), before.data() + i, 4) != 0;
  }
  EXPECT_GT(drawn, 50u);
}

}  // namespace
}  // namespace zantho
