// A small game for frame tests: two pictures in a pack, a coloured tile and
// sprites over it, built with the pack writer and the picture encoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/engine_fixture.hpp"
#include "support/png_picture.hpp"
#include "support/scoped_env.hpp"
#include "support/script_snippets.hpp"
#include "host/app.hpp"
#include "pack_writer.hpp"
#include "picture_encoder.hpp"

namespace zantho::test {

// 64 x 64 in four quadrants: red, green / blue, white (top row first).
inline std::vector<uint8_t> quadrant_picture() {
  std::vector<uint8_t> px(64 * 64 * 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint8_t* p = px.data() + (y * 64 + x) * 4;
      const bool right = x >= 32, bottom = y >= 32;
      Rgba c = !bottom ? (right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255})
                       : (right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255});
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
  return px;
}

// 32 x 32 of opaque yellow.
inline std::vector<uint8_t> yellow_picture() {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 1] = 255, px[i + 2] = 0, px[i + 3] = 255;
  return px;
}

inline std::vector<uint8_t> encode_picture(uint16_t w, uint16_t h, const std::vector<uint8_t>& rgba) {
  picture::EncodeOptions o;
  o.texture_type = 1;
  o.width = w;
  o.height = h;
  return picture::encode(o, picture::stored_from_rgba(1, rgba));
}

// The scene, on the 640 x 480 screen:
//   tile 1: colour 10 (40, 60, 30) over (0, 400)..(640, 480)
//   sprite 2: the quadrants at (100, 80)
//   sprite 3: yellow at (300, 200), alpha 128
inline std::string scene_script() {
  return R"(.title "Render"
.screen_mode 0
.globals 4 4
.syscall GraphLoad 2
.syscall PrimSetSprt 4
.syscall PrimSetTile 6
.syscall PrimGroupIn 2
.syscall PrimSetDraw 2
.syscall PrimSetAlpha 2
.syscall ColorSet 5
.syscall ThreadNext 0
.func main 0 0
  push_i8 1
  push_string "data/quad"
  syscall GraphLoad
  push_i8 2
  push_string "data/yellow"
  syscall GraphLoad
)" + call("ColorSet", {10, 40, 60, 30, 255}) + R"(
  push_i8 1
  push_i8 10
  push_i16 0
  push_i16 400
  push_i16 640
  push_i16 80
  syscall PrimSetTile
  push_i8 1
  push_i8 0
  syscall PrimGroupIn
  push_i8 2
  push_i8 1
  push_i16 100
  push_i16 80
  syscall PrimSetSprt
  push_i8 2
  push_i8 0
  syscall PrimGroupIn
  push_i8 3
  push_i8 2
  push_i16 300
  push_i16 200
  syscall PrimSetSprt
  push_i8 3
  push_i8 0
  syscall PrimGroupIn
  push_i8 3
  push_i16 128
  syscall PrimSetAlpha
)" + set_draw({1, 2, 3}) + std::string(kIdleLoop);
}

inline void write_scene_game(const TempGame& game) {
  auto pack = pack::build_pack({{"quad", encode_picture(64, 64, quadrant_picture())},
                                {"yellow", encode_picture(32, 32, yellow_picture())}});
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  game.write("data.bin", *pack);
  game.write_script(scene_script());
}

// The largest per-channel difference, or 256 when the sizes differ.
inline int max_difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

}  // namespace zantho::test
