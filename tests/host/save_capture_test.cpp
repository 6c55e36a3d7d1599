/*
 * Checks that a save request set between frames is written to its slot on the next step with a
 * thumbnail of the frame drawn before it, and that a prepared snapshot is kept until a slot is
 * chosen and then written. Each test steps the engine, sets SaveManager fields under the world's
 * write lock, steps again, and then, under the lock, checks that the request flags were cleared
 * and reloads the slot list to confirm the slot exists.
 */
#include <gtest/gtest.h>

#include "host/ios_host.hpp"
#include "support/render_game.hpp"
#include "render/thumbnail.hpp"

namespace zantho::test {
namespace {

// A save on slot 3 stores the frame drawn before it, scaled to the thumbnail.
TEST(SaveCapture, WritesTheSlotWithTheThumbnailOfThePreviousFrame) {
  TempGame game;
  write_scene_game(game);
  TempGame dumps;
  // Frame 2 is dumped so the thumbnail can be compared with what was on screen when frame 3
  // captured it.
  ScopedEnv frames("ZANTHO_DUMP_FRAMES", "2");
  ScopedEnv dir("ZANTHO_DUMP_DIR", dumps.dir().string());
  Engine engine(game, 640, 480);
  if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
  ASSERT_EQ(engine.step(), 0u);
  ASSERT_EQ(engine.step(), 0u);

  App* app = engine_app(engine.handle());
  ASSERT_NE(app, nullptr);
  auto world = app->world();
  {
    // The request fields are set together under the write lock, so the next step sees the whole
    // request.
    auto lock = world->write();
    SaveManager& save = world->data->save;
    save.current_slot = 3;
    save.save_requested = true;
    save.save_done = false;
  }
  ASSERT_EQ(engine.step(), 0u);
  {
    auto lock = world->write();
    SaveManager& save = world->data->save;
    EXPECT_FALSE(save.save_requested);
    EXPECT_EQ(save.current_slot, -1);
    EXPECT_TRUE(save.save_time.has_value());
    save.refresh_all_savedata(world->data->nls);
    ASSERT_TRUE(save.test_save_slot(3));
    auto thumb = save.get_save_thumb(3, 96, 72);
    ASSERT_TRUE(thumb.ok()) << thumb.error().to_string();
    // Frame 2 was on screen when frame 3 captured it.
    auto frame = read_png(dumps.dir() / "frame_00002.png");
    ASSERT_TRUE(frame);
    // The thumbnail is rebuilt from the dump with the same triangle resize, so at most 1 per
    // channel of rounding difference is allowed.
    auto expected = resize_rgba8_triangle(frame->rgba, frame->width, frame->height, 96, 72);
    ASSERT_EQ(thumb->size(), expected.size());
    int worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      const int d = std::abs(int((*thumb)[i]) - int(expected[i]));
      if (d > worst) worst = d, worst_at = i;
    }
    // worst_at indexes RGBA bytes: for example, 1000 / 4 is pixel 250, which is column 58, row 2,
    // channel 0.
    EXPECT_LE(worst, 1) << "pixel " << worst_at / 4 % 96 << "," << worst_at / 4 / 96 << " channel " << worst_at % 4;
  }
  EXPECT_TRUE(std::filesystem::exists(game.dir() / "save"));
}

// A prepared save made at the request and written when the slot is chosen.
TEST(SaveCapture, APreparedSnapshotIsWrittenWhenTheSlotIsChosen) {
  TempGame game;
  write_scene_game(game);
  Engine engine(game, 640, 480);
  if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
  ASSERT_EQ(engine.step(), 0u);
  App* app = engine_app(engine.handle());
  auto world = app->world();
  {
    auto lock = world->write();
    // Only snapshot_wanted is set: the step is expected to clear it and fill prepared_bytes, which
    // the later slot choice writes.
    world->data->save.snapshot_wanted = true;
  }
  ASSERT_EQ(engine.step(), 0u);
  {
    auto lock = world->write();
    SaveManager& save = world->data->save;
    EXPECT_FALSE(save.snapshot_wanted);
    ASSERT_TRUE(save.prepared_bytes.has_value());
    save.current_slot = 7;
    save.save_requested = true;
  }
  ASSERT_EQ(engine.step(), 0u);
  {
    auto lock = world->write();
    SaveManager& save = world->data->save;
    EXPECT_FALSE(save.save_requested);
    EXPECT_EQ(save.current_slot, -1);
    save.refresh_all_savedata(world->data->nls);
    EXPECT_TRUE(save.test_save_slot(7));
  }
}

}  // namespace
}  // namespace zantho::test
