/*
 * Runs the whole LauncherApp on a scratch folder, where each game is a folder under gamesDir
 * holding a script built with the hcbasm assembler. Tests open the app on those paths and drive it
 * one frame at a time with runOnce, or with runUntil. They cover library tiles and decoded titles,
 * a game that plays and ends, closing the window mid-play, and games that cannot start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher_app.hpp"
#include "support/scratch_dir.hpp"
#include "vm/asm/hcbasm.hpp"

namespace zantho::launcher {
namespace {

namespace fs = std::filesystem;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dummy audio driver lets the app open SDL audio without a sound device; it is set here so
    // it is in place before openApp.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::create_directories(paths().gamesDir);
  }
  LibraryPaths paths() const { return {root_ / "zantho", root_ / "library.json"}; }

  // A game folder made with our assembler: a title in the given encoding and a main thread.
  void makeGame(const std::string& folder, const std::string& title, Nls nls, const std::string& body,
                const std::string& script = "game.hcb") {
    // The header directives come first and the given body is appended under func main, so body
    // must be the instructions of main.
    const std::string source = ".title \"" + title +
                               "\"\n.screen_mode 0\n.globals 4 4\n.syscall ThreadNext 0\n.syscall ThreadWait 1\n"
                               ".syscall ExitMode 1\n.func main 0 0\n" + body;
    auto bytes = hcbasm::assemble(source, nls);
    ASSERT_TRUE(bytes.ok()) << bytes.error().to_string();
    fs::create_directories(paths().gamesDir / folder);
    // The script name is a parameter so tests can check that other names and letter cases are
    // found.
    std::ofstream(paths().gamesDir / folder / script, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  static constexpr const char* kLoop = "loop:\n  syscall ThreadNext\n  jmp loop\n";
  // Ends itself after a short wait: the main thread asks to exit and returns.
  static constexpr const char* kEnds = "  push_i16 150\n  syscall ThreadWait\n  push_i8 3\n  syscall ExitMode\n  ret\n";

  std::unique_ptr<LauncherApp> openApp() {
    auto app = LauncherApp::open(paths(), root_ / "settings.json");
    EXPECT_TRUE(app.ok()) << app.error().to_string();
    return app.ok() ? std::move(*app) : nullptr;
  }
  static const GameEntry& byFolder(LauncherApp& app, const std::string& folder) {
    for (const GameEntry& g : app.library().games())
      if (fs::path(g.rootPath).filename() == folder) return g;
    ADD_FAILURE() << "no game " << folder;
    // After recording the failure, it returns the first game so the caller still has a reference.
    return app.library().games().front();
  }
  // Runs frames until the condition holds; false when it never did.
  static bool runUntil(LauncherApp& app, const std::function<bool()>& done, int maxFrames = 1200) {
    for (int i = 0; i < maxFrames; ++i) {
      // The condition is checked before each frame. An error, or a false from runOnce meaning the
      // app stopped, ends the loop early with the condition's value at that point.
      if (done()) return true;
      auto running = app.runOnce();
      if (!running.ok() || !*running) return done();
    }
    return done();
  }

  zantho::test::TempDir scratch_;
  // Declared after scratch_, so scratch_ exists when this initializer reads its path.
  fs::path root_ = scratch_.path();
};

TEST_F(WindowTest, LibraryShowsOneTilePerGameWithItsDecodedTitle) {
  makeGame("hinata", "ひなたの夏休み", Nls::ShiftJIS, kLoop);
  makeGame("sakura", "さくら色の約束", Nls::ShiftJIS, kLoop, "GAME.HCB");
  makeGame("xingchen", "星辰之约 测试游戏", Nls::GBK, kLoop, "main.hcb");
  // An empty folder gets no tile, while the packonly folder in a later test, which holds a file
  // but no script, does get one.
  fs::create_directories(paths().gamesDir / "notes");
  auto app = openApp();
  ASSERT_TRUE(app);
  std::vector<std::string> titles;
  for (const GameEntry& g : app->library().games()) {
    titles.push_back(g.title);
    EXPECT_EQ(g.problem, "") << g.title;
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"ひなたの夏休み", "さくら色の約束", "星辰之约 测试游戏"}));
  // Choosing an encoding keeps the tile in its place.
  app->library().updateNls(byFolder(*app, "xingchen"), NlsOption::gbk);
  EXPECT_EQ(app->library().games()[2].nls, "gbk");
  const fs::path shot = root_ / "library.png";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(app->runOnce().ok());
  // Passing a path makes this frame also write a PNG; more than 1000 bytes shows that an image was
  // drawn.
  auto last = app->runOnce(&shot);
  ASSERT_TRUE(last.ok()) << last.error().to_string();
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 1000u);
  if (const char* keep = std::getenv("ZANTHO_LAUNCHER_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

TEST_F(WindowTest, PlayRunsTheGameAndComesBackWhenItEnds) {
  makeGame("ends", "終わるゲーム", Nls::ShiftJIS, kEnds);
  auto app = openApp();
  ASSERT_TRUE(app);
  app->play(byFolder(*app, "ends"));
  EXPECT_TRUE(app->screen().isLaunching());
  // Launching lasts until the game is playing; kEnds then asks to exit, play stops, and the
  // library records when the game was last played.
  ASSERT_TRUE(runUntil(*app, [&] { return app->playing(); }));
  ASSERT_TRUE(runUntil(*app, [&] { return !app->playing(); }));
  EXPECT_FALSE(app->screen().isLaunching());
  EXPECT_FALSE(app->library().activeGame());
  EXPECT_FALSE(app->library().showError()) << app->library().errorMessage();
  EXPECT_TRUE(byFolder(*app, "ends").lastPlayedAtUnix.has_value());
  // The library draws again.
  auto next = app->runOnce();
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(*next);
}

TEST_F(WindowTest, ClosingTheWindowDuringPlayWritesTheGlobalSave) {
  makeGame("loops", "Loop", Nls::ShiftJIS, kLoop);
  auto app = openApp();
  ASSERT_TRUE(app);
  app->play(byFolder(*app, "loops"));
  ASSERT_TRUE(runUntil(*app, [&] { return app->playing(); }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(app->runOnce().ok());
  // After five frames of play the global save is still absent; only the quit event below writes
  // it, and runOnce then returns false.
  EXPECT_FALSE(fs::exists(paths().gamesDir / "loops" / "save" / "zantho_global.bin"));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  auto running = app->runOnce();
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(*running);
  EXPECT_FALSE(app->playing());
  EXPECT_TRUE(fs::exists(paths().gamesDir / "loops" / "save" / "zantho_global.bin"));
}

TEST_F(WindowTest, AGameThatCannotStartComesBackOnceAndSaysWhy) {
  fs::create_directories(paths().gamesDir / "packonly");
  std::ofstream(paths().gamesDir / "packonly" / "data.bin") << "x";
  // A script cut off before its header: the card is marked, and Play says the same.
  makeGame("cut", "Cut", Nls::ShiftJIS, kLoop);
  const fs::path cut = paths().gamesDir / "cut" / "game.hcb";
  // Halving the script cuts it before its header, so the probe reports an out-of-bounds offset.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  auto app = openApp();
  ASSERT_TRUE(app);
  const struct {
    const char* folder;
    const char* reason;
  } cases[] = {{"packonly", "no script"}, {"cut", "offset out of bounds"}};
  for (const auto& c : cases) {
    EXPECT_NE(byFolder(*app, c.folder).problem.find(c.reason), std::string::npos) << byFolder(*app, c.folder).problem;
    app->play(byFolder(*app, c.folder));
    // A failed start shows the error within 20 frames; the error is dismissed and one frame drawn
    // before the next case.
    ASSERT_TRUE(runUntil(*app, [&] { return app->library().showError(); }, 20)) << c.folder;
    EXPECT_FALSE(app->playing());
    EXPECT_FALSE(app->screen().isLaunching());
    EXPECT_NE(app->library().errorMessage().find(c.reason), std::string::npos) << app->library().errorMessage();
    app->library().dismissError();
    ASSERT_TRUE(app->runOnce().ok());
  }
}

}  // namespace
}  // namespace zantho::launcher
