// A motion manager with every kind of visual state and every motion kind in
// flight, part-way through: the fixture of the save capture and restore tests.
#pragma once

#include <array>
#include <memory>

#include "support/test_files.hpp"
#include "base/random.hpp"
#include "visual/visual_state.hpp"

namespace zantho::test {

// Builds w*h RGBA pixels whose colour channels rise by 7 per pixel and by 30 per channel, wrapping
// at 8 bits, with alpha always 255; pixel 0 is 40, 70, 100, 255.
inline std::vector<uint8_t> gradient(uint16_t w, uint16_t h) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) px.push_back(static_cast<uint8_t>(40 + 30 * c + 7 * i));
    px.push_back(255);
  }
  return px;
}

// Two 2x2 gradients are stored back to back, then encoded as one picture declaring 2 entries of
// 2x2.
inline std::vector<uint8_t> parts_file() {
  std::vector<uint8_t> raw;
  for (int e = 0; e < 2; ++e) {
    auto stored = picture::stored_from_rgba(2, gradient(2, 2));
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = 2;
  o.height = 2;
  o.entry_count = 2;
  return picture::encode(o, raw);
}

// A visual state with every kind of motion in flight.
struct Busy {
  MemoryFiles files;
  std::unique_ptr<MotionManager> mm = std::make_unique<MotionManager>();

  // Every picture is registered in files before any load, so the loaders and colour-tone calls
  // that are handed files can find them.
  Busy() {
    files.files["a.hzc"] = rgba_picture(4, 4, gradient(4, 4), 2, 3);
    files.files["b.hzc"] = rgba_picture(4, 4, gradient(4, 4));
    files.files["m.hzc"] = rgba_picture(4, 4, gradient(4, 4), 0, 0, 3);
    files.files["p.hzc"] = parts_file();
    MotionManager& m = *mm;
    // Colour item 9 is set first because the dissolve below takes color_id 9.
    m.color_manager.at(9) = ColorItem{1, 2, 3, 4};
    EXPECT_TRUE(m.graphs[7].load_texture("a.hzc", files.files["a.hzc"]).ok());
    m.graph_color_tone(7, 50, 60, 70, files);
    EXPECT_TRUE(m.graphs[8].load_texture("b.hzc", files.files["b.hzc"]).ok());
    m.graph_color_tone(8, 50, 50, 50, files);
    m.graph_color_tone(8, 150, 100, 50, files);  // compounds
    EXPECT_TRUE(m.load_texture_from_buff(9, gradient(2, 2), 2, 2).ok());
    EXPECT_TRUE(m.load_texture_from_buff(4070, gradient(1, 1), 1, 1).ok());  // a text raster

    PrimManager& p = m.prim_manager;
    // Prim 1 is a group placed in group 0, and prims 2 to 6 are sprites inside it, each drawing
    // graph 7, loaded above.
    p.prim_init_with_type(1, PrimType::PrimTypeGroup);
    EXPECT_TRUE(p.set_prim_group_in(0, 1).ok());
    for (int16_t id = 2; id <= 6; ++id) {
      p.prim_init_with_type(id, PrimType::PrimTypeSprt);
      EXPECT_TRUE(p.set_prim_group_in(1, id).ok());
      p.prim(id).texture_id = 7;
    }
    // Only prim 6 gets the 3D attribute.
    p.prim(6).attr |= prim_attr::k3d;

    // The move, rotation, scale, z and alpha motions each target a different prim, from 2 to 6.
    m.move_motions.push_motion(2, 0, 0, 100, 50, 1000, 4, false);
    m.rotation_motions.push_motion(3, 0, 900, 1000, 2, false);
    m.scale_motions.push_motion(4, 1000, 1000, 500, 2000, 1000, 3, true);
    m.z_motions.push_motion(5, 0, 40, 1000, 5, false);
    EXPECT_TRUE(m.alpha_motions.push_motion(6, 255, 0, 1000, 0, false).ok());
    m.v3d_motion.start(10, 20, 30, 1000, 1, false);
    EXPECT_TRUE(m.sprite_anims.set_motion(3, 4, 50, 1).ok());
    m.lip_motions.set_motion(5, 0, 7, 30, 8, 30, 0, 30);
    m.lip_motions.slots[0].state = 2;
    SnowConfig snow;
    snow.flake_width = snow.flake_height = 8;
    snow.period_min = snow.period_max = 1000;
    snow.flake_count = 16;
    snow.speed_y = 50;
    {
      // The scoped seed covers only the snow start, so the flakes it places come out the same from
      // run to run.
      platform_random::ScopedTestSeed seed(1);
      m.snow_motions.push_motion(0, snow, 640, 480);
    }
    m.snow_motions.slots[0].enabled = true;

    EXPECT_TRUE(m.parts_manager.items[2].load_texture("p.hzc", files.files["p.hzc"]).ok());
    m.parts_manager.items[2].prim_id = 9;
    m.parts_manager.items[2].color_tone(80, 80, 80);
    m.parts_manager.set_motion(2, 1, 5000);

    GraphBuff mask;
    EXPECT_TRUE(mask.load_mask("m.hzc", files.files["m.hzc"]).ok());
    m.dissolve.mask = std::move(mask);
    m.dissolve.dissolve_type = DissolveType::ColoredFadeOut;
    m.dissolve.dur_ms = 800;
    m.dissolve.color_id = 9;
    m.dissolve.prim.w = 640;
    m.dissolve.prim.h = 480;
    m.dissolve2.start_load_fade();

    // A few frames so that everything is part-way.
    const std::array<bool, 4> playing{true, false, false, false};
    // Three ticks of 40 ms advance everything by 120 ms in all, so the dissolve, set to 800 ms, is
    // part-way through.
    for (int i = 0; i < 3; ++i) {
      m.alpha_motions.exec_alpha_motion(p, false, 40);
      m.move_motions.exec_move_motion(p, false, 40);
      m.rotation_motions.exec_rotation_motion(p, false, 40);
      m.scale_motions.exec_scale_motion(p, false, 40);
      m.z_motions.exec_z_motion(p, false, 40);
      (void)m.v3d_motion.exec_v3d_update(p, false, 40);
      m.sprite_anims.update(p, 40);
      m.lip_motions.tick(p, playing, 40, false);
      m.update_parts_motions(40, files);
      m.snow_motions.exec_snow_motion(40, 640, 480);
      m.tick_dissolve(40);
      m.dissolve2.tick(40);
    }
  }
};

}  // namespace zantho::test
