// The built-in screens through the C entry points: the older dialect's save
// list opened by SaveFile and LoadFile and answered by keys, a save loaded back
// in the same engine and in a fresh one, and the quit confirmation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ios_host.hpp"
#include "render/frame_dump.hpp"
#include "support/render_game.hpp"

namespace zantho::test {
namespace {

constexpr int32_t kEnter = 0, kEsc = 1, kDown = 3, kLeft = 4;

// The render game's scene, then a save through the list and a load of it.
// Flag 1 (kept in the global save, never in a slot) tells a resumed thread
// that the change and the load are done; global 0 (saved) is 7 at the save.
std::string save_list_script() {
  std::string s = scene_script();
  const std::string idle(kIdleLoop);
  s.replace(s.find(idle), idle.size(), "");
  const std::string header_end = ".func main 0 0\n";
  s.replace(s.find(header_end), header_end.size(),
            ".syscall SaveFile 0\n.syscall LoadFile 0\n.syscall SaveData 3\n.syscall Load 1\n"
            ".syscall Debmess 2\n.syscall FlagGet 1\n.syscall FlagSet 2\n" +
                header_end + R"(  push_i8 1
  push_i8 1
  push_nil
  syscall SaveData
  push_return_value
  jz fresh
  push_i8 1
  syscall Load
  jmp idle
fresh:
)");
  s += R"(  push_i8 7
  pop_global 0
  syscall SaveFile
  push_string "after save"
  push_global 0
  syscall Debmess
  push_i8 1
  syscall FlagGet
  push_return_value
  jz first
  jmp idle
first:
  push_i8 1
  push_true
  syscall FlagSet
  push_i8 99
  pop_global 0
)" + set_draw({2}, 0) +
       R"(  push_string "changed"
  push_global 0
  syscall Debmess
  syscall LoadFile
  push_string "after LoadFile"
  push_nil
  syscall Debmess
idle:
)" + idle;
  return s;
}

Picture surface(App& app) {
  auto bytes = app.read_surface();
  EXPECT_TRUE(bytes.ok());
  return Picture{app.surface_width(), app.surface_height(), bytes ? *bytes : std::vector<uint8_t>{}};
}

// ZANTHO_SCREEN_DUMP_DIR set: the surface is written there for a person to look at.
void maybe_dump(const Picture& p, const std::string& name) {
  if (const char* dir = std::getenv("ZANTHO_SCREEN_DUMP_DIR")) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(frame_dump::write_png_rgba8(std::filesystem::path(dir) / (name + ".png"), p.width, p.height, p.rgba));
  }
}

int steps(Engine& engine, int n) {
  for (int i = 0; i < n; ++i)
    if (engine.step() != 0) return i;
  return n;
}

TEST(SaveList, SaveFileWaitsForEnterAndLoadFileBringsTheSaveBack) {
  TempGame game;
  write_scene_game(game);
  game.write_script(save_list_script());
  LogCapture logs;
  Picture at_save, after_load;
  {
    Engine engine(game, 1280, 720);
    if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
    App& app = *engine_app(engine.handle());
    ASSERT_EQ(engine.step(), 0u);  // the scene, then SaveFile
    at_save = surface(app);
    ASSERT_EQ(steps(engine, 5), 5);
    ASSERT_TRUE(app.save_list_open());
    EXPECT_TRUE(logs.messages("DEBUG => after save").empty()) << "the script waits under the list";
    {
      auto world = app.world();
      auto lock = world->read();
      EXPECT_TRUE(world->data->vm_paused_flag);
      EXPECT_TRUE(world->data->save.prepared_bytes.has_value());
    }
    const Picture list = surface(app);
    maybe_dump(list, "engine_save_list_1280x720");
    // The panel's title bar at virtual (500, 30), 1.5x with 160-pixel bars.
    EXPECT_EQ(list.at(160 + 750, 45), (Rgba{48, 72, 112, 255}));
    EXPECT_EQ(list.at(20, 300), (Rgba{0, 0, 0, 255})) << "the bars stay black";

    zantho_ios_key(engine.handle(), kDown);  // slot 1
    zantho_ios_key(engine.handle(), kEnter);
    EXPECT_FALSE(app.save_list_open());
    ASSERT_EQ(steps(engine, 2), 2);  // the script goes on after SaveFile, changes, asks LoadFile
    EXPECT_TRUE(std::filesystem::exists(game.dir() / "save" / "zantho_s001.bin"));
    EXPECT_EQ(logs.messages("DEBUG => after save"), std::vector<std::string>{"DEBUG => after save: Int(7)"});
    EXPECT_EQ(logs.messages("DEBUG => changed"), std::vector<std::string>{"DEBUG => changed: Int(99)"});
    ASSERT_TRUE(app.save_list_open());
    EXPECT_NE(max_difference(surface(app), at_save), 0) << "the list dims the changed scene";

    zantho_ios_key(engine.handle(), kDown);
    zantho_ios_key(engine.handle(), kEnter);
    ASSERT_EQ(steps(engine, 100), 100);  // the load, then its fade out and back
    after_load = surface(app);
    EXPECT_EQ(max_difference(after_load, at_save), 0);
    EXPECT_EQ(logs.messages("DEBUG => after save"),
              (std::vector<std::string>{"DEBUG => after save: Int(7)", "DEBUG => after save: Int(7)"}))
        << "the thread resumed after SaveFile with the saved global";
    EXPECT_TRUE(logs.messages("DEBUG => after LoadFile").empty());
  }
  // A fresh engine on the same folder finds slot 1 and loads it at start.
  LogCapture fresh_logs;
  Engine again(game, 1280, 720);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(steps(again, 100), 100);
  EXPECT_EQ(max_difference(surface(*engine_app(again.handle())), at_save), 0);
  EXPECT_EQ(fresh_logs.messages("DEBUG => after save"), std::vector<std::string>{"DEBUG => after save: Int(7)"});
}

TEST(SaveList, EscapeCancelsAndTheScriptGoesOn) {
  TempGame game;
  write_scene_game(game);
  game.write_script(save_list_script());
  LogCapture logs;
  Engine engine(game, 640, 480);
  if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
  App& app = *engine_app(engine.handle());
  ASSERT_EQ(steps(engine, 3), 3);
  ASSERT_TRUE(app.save_list_open());
  maybe_dump(surface(app), "engine_save_list_640x480");
  zantho_ios_key(engine.handle(), kEsc);
  ASSERT_EQ(steps(engine, 2), 2);
  EXPECT_FALSE(std::filesystem::exists(game.dir() / "save" / "zantho_s000.bin"));
  EXPECT_EQ(logs.messages("DEBUG => after save"), std::vector<std::string>{"DEBUG => after save: Int(7)"});
}

std::string quit_script(bool config_etc) {
  return script(std::string(config_etc ? ".syscall ConfigEtc 3\n" : "") +
                    ".syscall ExitDialog 0\n.syscall ExitMode 1\n.syscall Debmess 2\n.syscall ThreadNext 0\n",
                R"(  push_i8 2
  syscall ExitMode
  syscall ExitDialog
loop:
  push_i8 0
  syscall ExitMode
  push_return_value
  jz next
  push_string "quit"
  push_nil
  syscall Debmess
next:
  syscall ThreadNext
  jmp loop
)");
}

TEST(QuitConfirmation, OpensForGamesThatNameConfigEtcAndAnswersKeysAndTaps) {
  struct Case {
    const char* name;
    bool config_etc;
    std::vector<int32_t> keys;  // -1: a tap on YES
    bool quits;
  };
  const Case cases[] = {
      {"no_config_etc", false, {}, true},
      {"enter_on_no", true, {kEnter}, false},
      {"left_enter", true, {kLeft, kEnter}, true},
      {"escape", true, {kLeft, kEsc}, false},
      {"tap_yes", true, {-1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempGame game;
    game.write_script(quit_script(c.config_etc));
    LogCapture logs;
    Engine engine(game, 1280, 720);
    if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
    App& app = *engine_app(engine.handle());
    ASSERT_EQ(steps(engine, 3), 3);
    EXPECT_EQ(app.exit_confirm_open(), c.config_etc);
    if (c.config_etc) {
      const Picture shown = surface(app);
      if (std::string(c.name) == "enter_on_no") maybe_dump(shown, "engine_exit_confirm_1280x720");
      // NO has the focus: virtual (340, 300) at 1.5x with 160-pixel bars.
      EXPECT_EQ(shown.at(160 + 510, 450), (Rgba{132, 164, 224, 255}));
    }
    for (int32_t k : c.keys) {
      if (k >= 0) {
        zantho_ios_key(engine.handle(), k);
      } else {  // virtual (250, 290) on YES, in view points
        zantho_ios_touch(engine.handle(), 0, 160 + 375, 435);
        zantho_ios_touch(engine.handle(), 2, 160 + 375, 435);
      }
    }
    EXPECT_FALSE(app.exit_confirm_open());
    ASSERT_EQ(steps(engine, 3), 3);
    EXPECT_EQ(logs.messages("DEBUG => quit").size(), c.quits ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zantho::test
