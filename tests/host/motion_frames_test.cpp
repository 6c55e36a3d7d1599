// A game that runs a move, an alpha fade, a colour fade and a mask dissolve,
// with frames dumped at fixed steps and probed where the script puts things.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/render_game.hpp"
#include "support/script_snippets.hpp"
#include "render/frame_dump.hpp"

namespace zantho::test {
namespace {

// Screen 640 x 480 over tile 1 of colour 10 (40, 60, 30).
//   sprite 2: 32 x 32 yellow moving linearly (0, 100) -> (320, 100) in 1600 ms
//   sprite 3: 32 x 32 yellow at (100, 300) fading 255 -> 0 in 1600 ms
// then a fade out to colour 11 (200, 0, 200) and back in, then a mask wipe
// from tile 1 to tile 4 (colour 12, (0, 0, 160)). Each phase logs a marker.
constexpr std::string_view kSyscalls =
    ".syscall GraphLoad 2\n.syscall PrimSetSprt 4\n.syscall PrimSetTile 6\n.syscall PrimGroupIn 2\n"
    ".syscall PrimSetDraw 2\n.syscall ColorSet 5\n.syscall MotionMove 8\n.syscall MotionAlpha 6\n"
    ".syscall Dissolve 2\n.syscall ThreadWait 1\n.syscall ThreadNext 0\n.syscall Debmess 2\n";

std::string body() {
  return R"(
  push_i8 1
  push_string "data/yellow"
  syscall GraphLoad
)" + call("ColorSet", {10, 40, 60, 30, 255}) + R"(
  push_i8 11
  push_i16 200
  push_i8 0
  push_i16 200
  push_i16 255
  syscall ColorSet
  push_i8 12
  push_i8 0
  push_i8 0
  push_i16 160
  push_i16 255
  syscall ColorSet
  push_i8 1
  push_i8 10
  push_i8 0
  push_i8 0
  push_i16 640
  push_i16 480
  syscall PrimSetTile
  push_i8 1
  push_i8 0
  syscall PrimGroupIn
  push_i8 4
  push_i8 12
  push_i8 0
  push_i8 0
  push_i16 640
  push_i16 480
  syscall PrimSetTile
  push_i8 4
  push_i8 0
  syscall PrimGroupIn
  push_i8 2
  push_i8 1
  push_i8 0
  push_i8 100
  syscall PrimSetSprt
  push_i8 2
  push_i8 0
  syscall PrimGroupIn
  push_i8 3
  push_i8 1
  push_i8 100
  push_i16 300
  syscall PrimSetSprt
  push_i8 3
  push_i8 0
  syscall PrimGroupIn
)" + set_draw({1, 2, 3}) + set_draw({4}, 0) + R"(

  push_string "phase"
  push_i8 1
  syscall Debmess
  push_i8 2
  push_nil
  push_nil
  push_i16 320
  push_i8 100
  push_i16 1600
  push_i8 1
  push_nil
  syscall MotionMove
  push_i8 3
  push_i16 255
  push_i8 0
  push_i16 1600
  push_i8 2
  push_nil
  syscall MotionAlpha
  push_i16 2000
  syscall ThreadWait

  push_string "phase"
  push_i8 2
  syscall Debmess
  push_i16 800
  push_i8 11
  syscall Dissolve
  push_i16 1600
  syscall ThreadWait

  push_string "phase"
  push_i8 3
  syscall Debmess
  push_i16 800
  push_nil
  syscall Dissolve
  push_i16 1200
  syscall ThreadWait

  push_string "phase"
  push_i8 4
  syscall Debmess
  push_i16 1600
  push_string "data/mask"
  syscall Dissolve
)" + set_draw({1}, 0) + set_draw({4}) + std::string(kIdleLoop);
}

// 64 x 64 8-bit mask rising left to right: column c holds 4 * c, so stretched
// over the screen the value at screen x is 4 * (x / 10).
std::vector<uint8_t> mask_picture() {
  std::vector<uint8_t> rgba(64 * 64 * 4, 255);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) rgba[(y * 64 + x) * 4 + 3] = uint8_t(4 * x);
  picture::EncodeOptions o;
  o.texture_type = 3;
  o.width = 64;
  o.height = 64;
  return picture::encode(o, picture::stored_from_rgba(3, rgba));
}

void write_motion_game(const TempGame& game) {
  auto pack = pack::build_pack({{"yellow", encode_picture(32, 32, yellow_picture())}, {"mask", mask_picture()}});
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  game.write("data.bin", *pack);
  game.write_script(script(kSyscalls, body()));
}

// The left edge of the first run of yellow in row y, or -1.
int yellow_left_edge(const Picture& p, uint32_t y) {
  for (uint32_t x = 0; x < p.width; ++x) {
    const Rgba c = p.at(x, y);
    if (c.r > 200 && c.g > 200 && c.b < 60) return int(x);
  }
  return -1;
}

void expect_near(Rgba got, Rgba want, int tolerance, const std::string& what) {
  EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
              std::abs(got.b - want.b) <= tolerance)
      << what << ": got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << "), expected ("
      << int(want.r) << ", " << int(want.g) << ", " << int(want.b) << ")";
}

constexpr Rgba kGround{40, 60, 30, 255};
constexpr Rgba kYellow{255, 255, 0, 255};
constexpr Rgba kFade{200, 0, 200, 255};
constexpr Rgba kBlue{0, 0, 160, 255};

// Blending happens in linear light on an sRGB target: b over a with coverage t.
Rgba mix(Rgba a, Rgba b, double t) {
  auto to_linear = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto to_srgb = [](double c) {
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  auto channel = [&](uint8_t x, uint8_t y) { return to_srgb(to_linear(x) * (1.0 - t) + to_linear(y) * t); };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

TEST(MotionFrames, MovesFadesAndDissolvesLandWhereTheScriptSays) {
  TempGame game;
  write_motion_game(game);
  TempGame dumps;
  // Halfway through and after each phase.
  ScopedEnv frames("ZANTHO_DUMP_FRAMES", "51,101,151,200,251,290,351,420");
  ScopedEnv dir("ZANTHO_DUMP_DIR", dumps.dir().string());
  LogCapture logs;
  Engine engine(game, 640, 480);
  if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?); see stderr";

  // The frame in which each phase marker (Int 1..4) was logged: the waits of
  // 2000, 1600 and 1200 ms at 16 ms a frame put them at fixed frames.
  std::vector<int> marker_frame;
  for (int frame = 1; frame <= 420; ++frame) {
    ASSERT_EQ(engine.step(16), 0u) << "frame " << frame;
    const size_t seen = logs.messages("DEBUG => phase").size();
    while (marker_frame.size() < seen) marker_frame.push_back(frame);
  }
  ASSERT_EQ(marker_frame, (std::vector<int>{1, 126, 226, 301}));

  auto dump = [&](int frame) {
    auto p = read_png(frame_dump::path_for(uint64_t(frame)));
    EXPECT_TRUE(p) << "frame " << frame << " was not dumped";
    return p.value_or(Picture{640, 480, std::vector<uint8_t>(640 * 480 * 4)});
  };
  // A motion or dissolve started in the marker's frame has run 16 ms by the
  // end of that frame: at frame f it has run 16 * (f - marker + 1) ms.
  auto fraction = [&](int frame, int phase, double duration_ms) {
    return std::min(1.0, 16.0 * (frame - marker_frame[size_t(phase)] + 1) / duration_ms);
  };

  // The move, linear: the sprite's left edge in its row, halfway and at the end.
  {
    const Picture mid = dump(51);
    EXPECT_NEAR(yellow_left_edge(mid, 116), 320.0 * fraction(51, 0, 1600), 1.0);
    EXPECT_EQ(yellow_left_edge(dump(101), 116), 320);
    // The fading sprite: about half of the yellow over the ground, then gone.
    const double a = 1.0 - fraction(51, 0, 1600);
    expect_near(mid.at(116, 316), mix(kGround, kYellow, a), 3, "alpha fade at frame 51");
    expect_near(dump(101).at(116, 316), kGround, 0, "alpha fade at its end");
  }

  // The colour fade out: halfway over everything, then the colour alone (held).
  {
    const Picture mid = dump(151);
    const Rgba want = mix(kGround, kFade, fraction(151, 1, 800));
    for (auto [x, y] : {std::pair{5u, 5u}, {320u, 240u}, {116u, 116u}, {630u, 470u}})
      expect_near(mid.at(x, y), want, 3, "fade out at frame 151, " + std::to_string(x) + "," + std::to_string(y));
    const Picture covered = dump(200);
    for (auto [x, y] : {std::pair{5u, 5u}, {330u, 116u}, {630u, 470u}})
      expect_near(covered.at(x, y), kFade, 0, "covered at frame 200");
  }

  // The fade back in: halfway, then the scene again with the sprite where the move left it.
  {
    expect_near(dump(251).at(5, 5), mix(kGround, kFade, 1.0 - fraction(251, 2, 800)), 3, "fade in at frame 251");
    const Picture back = dump(290);
    expect_near(back.at(5, 5), kGround, 0, "fade in at its end");
    EXPECT_EQ(yellow_left_edge(back, 116), 320);
  }

  // The mask wipe to the blue tile: the old frame stays where the mask value
  // (4 * (x / 10)) is at least the threshold the fade has reached.
  {
    const Picture mid = dump(351);
    const int threshold = int(fraction(351, 3, 1600) * 255.0);
    for (uint32_t x : {5u, 100u, 300u, 360u, 540u, 630u}) {
      const bool old_frame = int(4 * (x / 10)) >= threshold;
      expect_near(mid.at(x, 400), old_frame ? kGround : kBlue, 0, "mask wipe at frame 351, x " + std::to_string(x));
    }
    const Picture done = dump(420);
    for (uint32_t x : {5u, 360u, 630u}) expect_near(done.at(x, 400), kBlue, 0, "mask wipe at its end");
    EXPECT_EQ(yellow_left_edge(done, 116), 320);
  }
}

}  // namespace
}  // namespace zantho::test
