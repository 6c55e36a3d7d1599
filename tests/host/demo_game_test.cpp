// The demo game run by the player, in a copy of its folder of its own: a save
// it left resumes it; a cut one starts it afresh instead of leaving the screen
// black, and the cut file is kept aside when the demo saves again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "support/file_test_util.hpp"
#include "support/player_run.hpp"
#include "support/png_picture.hpp"

namespace zantho::test {
namespace {

namespace fs = std::filesystem;

// The share of the frame's pixels that are not black (any channel over 16).
double lit_share(const fs::path& png) {
  auto picture = read_png(png);
  if (!picture || picture->width == 0 || picture->height == 0) return 0;
  size_t lit = 0;
  for (uint32_t y = 0; y < picture->height; ++y)
    for (uint32_t x = 0; x < picture->width; ++x) {
      const Rgba c = picture->at(x, y);
      lit += c.r > 16 || c.g > 16 || c.b > 16;
    }
  return double(lit) / (double(picture->width) * picture->height);
}

TEST(DemoGame, AGoodSaveResumesItAndACutOneStartsItAfreshAndIsKeptAside) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "demo";
  fs::create_directories(game);
  // The built game's files; not a save another run left in the build folder.
  for (const auto& entry : fs::directory_iterator(ZANTHO_DEMO_GAME))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), game / entry.path().filename());
  const fs::path slot = game / "save" / "zantho_s000.bin";
  const std::string dumps = "--dump-dir '" + (dir.path() / "dumps").string() + "'";

  // Past nightfall, where it saves.
  auto [status, out] = run_player(game, "--headless --frames 900");
  ASSERT_EQ(status, 0) << out;
  ASSERT_TRUE(fs::exists(slot)) << out;
  ASSERT_GT(fs::file_size(slot), 1000u);

  // Started again, it goes on from the night scene.
  std::tie(status, out) = run_player(game, "--headless --frames 100 --dump-frames 100 " + dumps);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
  EXPECT_EQ(out.find("scene built"), std::string::npos) << out;
  EXPECT_GT(lit_share(dir.path() / "dumps" / "frame_00100.png"), 0.5) << out;

  // Cut, the load is refused: the demo says so and plays from its start, and
  // its next save keeps the cut file aside.
  fs::resize_file(slot, 1000);
  const auto cut = dir.get("demo/save/zantho_s000.bin");
  std::tie(status, out) = run_player(game, "--headless --frames 1000 --dump-frames 300 " + dumps);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("load: save slot 0 refused: no state chunk found in slot 0"), std::string::npos) << out;
  EXPECT_NE(out.find("the save could not be loaded; starting afresh"), std::string::npos) << out;
  EXPECT_NE(out.find("scene built"), std::string::npos) << out;
  EXPECT_GT(lit_share(dir.path() / "dumps" / "frame_00300.png"), 0.5) << out;
  EXPECT_NE(out.find("save/zantho_s000.bin could not be loaded; it is kept as save/zantho_s000.bin.bad"),
            std::string::npos)
      << out;
  EXPECT_EQ(dir.get("demo/save/zantho_s000.bin.bad"), cut);
  ASSERT_TRUE(fs::exists(slot));
  EXPECT_GT(fs::file_size(slot), 1000u);

  // The new save is a good one: the next run resumes from it.
  std::tie(status, out) = run_player(game, "--headless --frames 10");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("refused"), std::string::npos) << out;
  EXPECT_EQ(out.find("scene built"), std::string::npos) << out;
}

}  // namespace
}  // namespace zantho::test
