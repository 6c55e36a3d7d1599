// The demo game run by the player, in a copy of its folder of its own: a save
// it left resumes it; a cut one starts it afresh instead of leaving the screen
// black, and the cut file is kept aside when the demo saves again; NO at its
// quit question plays it again; the answer file of the runs without a player
// answers its question YES whenever it opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "input_script.hpp"
#include "screens/exit_confirm_ui.hpp"
#include "screens/screen_keys.hpp"
#include "support/file_test_util.hpp"
#include "support/player_run.hpp"
#include "support/png_picture.hpp"

namespace zantho::test {
namespace {

namespace fs = std::filesystem;

// The built demo's files, without a save another run left in the build folder.
void copy_demo(const fs::path& game) {
  fs::create_directories(game);
  for (const auto& entry : fs::directory_iterator(ZANTHO_DEMO_GAME))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), game / entry.path().filename());
}

// How many colours the frame shows, counted up to 64: a flat screen shows one or two.
size_t colours(const fs::path& png) {
  auto picture = read_png(png);
  if (!picture) return 0;
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < picture->height && seen.size() < 64; ++y)
    for (uint32_t x = 0; x < picture->width; ++x) {
      const Rgba c = picture->at(x, y);
      seen.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
    }
  return seen.size();
}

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

// How many times the log says TEXT: a line repeated within seconds is printed
// once, and later once more with "(repeated N more times ...)".
size_t times_said(const std::string& log, const std::string& text) {
  size_t count = 0;
  const std::regex repeats(R"(\(repeated (\d+) more times?)");
  std::smatch m;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) {
    const size_t end = log.find('\n', at);
    const std::string rest = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    count += std::regex_search(rest, m, repeats) ? std::stoul(m[1].str()) : 1;
  }
  return count;
}

TEST(DemoGame, AGoodSaveResumesItAndACutOneStartsItAfreshAndIsKeptAside) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "demo";
  copy_demo(game);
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

// Without a display, the play command plays the demo whole from its start every
// time, to its own end, whatever saves the game folder holds: the same frames,
// none of them a flat screen.
TEST(DemoGame, PlayingWithoutADisplayShowsTheWholeDemoTheSameWayEachTime) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "demo", out = dir.path() / "out";
  copy_demo(game);
  // A run stopped past nightfall leaves a save that would resume the demo there.
  auto [status, said] = run_player(game, "--headless --frames 900");
  ASSERT_EQ(status, 0) << said;
  ASSERT_TRUE(fs::exists(game / "save" / "zantho_s000.bin")) << said;
  const std::string command =
      "'" ZANTHO_PLAY_HEADLESS "' '" ZANTHO_PLAYER "' '" + game.string() + "' '" + out.string() + "'";
  const std::set<std::string> wanted = {"frame_00060.png", "frame_00300.png", "frame_00700.png",
                                        "frame_00900.png", "frame_01100.png", "frame_01250.png"};
  std::vector<std::map<std::string, std::vector<uint8_t>>> runs;
  for (int run = 0; run < 2; ++run) {
    std::tie(status, said) = run_command(command);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("the game ended at frame 1358"), std::string::npos) << said;
    EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
    auto& frames = runs.emplace_back();
    for (const auto& entry : fs::directory_iterator(out / "demo-frames")) {
      const std::string name = entry.path().filename().string();
      EXPECT_GT(colours(entry.path()), 16u) << "run " << run << ": " << name << " is a flat screen";
      frames[name] = dir.get("out/demo-frames/" + name);
    }
    std::set<std::string> names;
    for (const auto& [name, bytes] : frames) names.insert(name);
    EXPECT_EQ(names, wanted) << "run " << run;
  }
  EXPECT_TRUE(runs[0] == runs[1]) << "the second run's frames differ from the first's";
}

// The question opens on NO at frame 1340; Enter alone answers NO at 1356, and
// the demo plays again from its start in that frame's pass: frame N of the
// second playthrough is frame N + 1355 of the run, and must look as frame N
// did (no text, fade or tree left by the first). Its question is answered YES.
TEST(DemoGame, NoAtTheQuitQuestionPlaysItAgainFromItsStartAndAsksAgain) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "demo";
  copy_demo(game);
  dir.put("answers.txt", "1356 key enter\n2711 key left\n2711 key enter\n");
  constexpr uint64_t kReplayed = 1355;
  const uint64_t first[] = {60, 300, 700, 900, 1250};
  std::string dumps;
  for (uint64_t n : first) dumps += std::to_string(n) + "," + std::to_string(n + kReplayed) + ",";
  dumps.pop_back();
  const auto [status, out] =
      run_player(game, "--headless --frames 3000 --input '" + (dir.path() / "answers.txt").string() +
                           "' --dump-frames " + dumps + " --dump-dir '" + (dir.path() / "dumps").string() + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("the game ended at frame 2713"), std::string::npos) << out;
  EXPECT_EQ(times_said(out, "demo: ConstString(\"scene built\""), 2u) << out;
  EXPECT_EQ(times_said(out, "demo: ConstString(\"the end\""), 2u) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  auto frame = [&](uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "dumps/frame_%05llu.png", static_cast<unsigned long long>(n));
    return std::string(name);
  };
  EXPECT_GT(lit_share(dir.path() / frame(300 + kReplayed)), 0.5) << out;
  for (uint64_t n : first) {
    const auto again = dir.get(frame(n + kReplayed));
    EXPECT_FALSE(again.empty()) << frame(n + kReplayed);
    EXPECT_TRUE(again == dir.get(frame(n))) << frame(n + kReplayed) << " differs from " << frame(n);
  }
}

// The answer file of the runs without a player (scripts/play-headless, the
// window test) must answer YES whatever frame the question opens at: a window's
// frames follow the clock, so that frame changes from run to run. Each frame's
// keys reach the player before that frame's step, which is where the question
// opens, so only keys of later frames answer it. Window frames are held to the
// display's refresh (60 Hz under Xvfb): the window test's two minutes are at
// most some 7200 frames.
TEST(DemoAnswerFile, AnswersYesWithinASecondWhateverFrameTheQuestionOpensAt) {
  std::ifstream in(std::string(ZANTHO_SOURCE_DIR) + "/games/demo/answer_quit.txt", std::ios::binary);
  ASSERT_TRUE(in);
  const auto events = player::parse_input_script(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(events.ok()) << events.error().to_string();
  constexpr uint64_t kWithin = 60, kLastOpening = 7200 - kWithin;
  for (uint64_t opens = 1; opens <= kLastOpening; ++opens) {
    screens::ExitConfirmUi question(std::nullopt);
    question.open();
    std::optional<uint64_t> answered;
    for (const player::InputEvent& e : *events) {
      if (e.frame <= opens || e.kind != player::InputEvent::Kind::Key) continue;
      if (const auto key = screen_key_from_code(e.key)) question.handle_key(*key);
      if (!question.is_open()) {
        answered = e.frame;
        break;
      }
    }
    ASSERT_TRUE(answered) << "a question opened at frame " << opens << " is never answered";
    ASSERT_LE(*answered - opens, kWithin) << "a question opened at frame " << opens << " is answered at frame "
                                          << *answered;
    ASSERT_EQ(question.take_choice(), screens::ExitConfirmUi::kYes)
        << "a question opened at frame " << opens << " is answered NO at frame " << *answered;
  }
}

}  // namespace
}  // namespace zantho::test
