// A printed text revealed frame by frame in the running engine: the reveal speed,
// a timed pause and a click wait written in the text, and the printing thread
// resumed once everything is shown.
#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"
#include "support/script_snippets.hpp"
#include "text/embedded_fonts.hpp"
#include "host/ios_host.hpp"

namespace zantho::test {
namespace {

// Declares each syscall the scripts below call, with the number of arguments it pops; for example,
// TextPrint takes the slot and the string pushed before it.
constexpr std::string_view kSyscalls =
    ".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall TextBuff 3\n.syscall TextFunction 4\n"
    ".syscall TextSpeed 2\n.syscall TextPrint 2\n.syscall TextColor 4\n";

// Snapshot of one text slot, copied out under the world's read lock so that the test can compare
// frames without holding the lock across engine.step.
struct SlotState {
  uint64_t visible = 0;
  uint64_t total = 0;
  uint32_t pause_ms = 0;
  bool click_wait = false;
  // Each pair holds a reveal position and a wait length; the test expects 500 ms for the timed
  // pause and -1 for the click wait.
  std::vector<WaitPoint> waits;
  uint64_t ink = 0;  // pixels with alpha in the slot's picture
};

// Reads slot `slot` from the text manager and its picture from graph kTextGraphBase + slot; a slot
// with no image keeps ink at 0.
SlotState slot_state(const Engine& engine, uint32_t slot) {
  auto world = engine_app(engine.handle())->world();
  auto lock = world->read();
  const TextItem& item = world->data->motion.text_manager.items[slot];
  SlotState s{item.visible_chars, item.total_chars, item.pending_wait_ms, item.pending_special_wait,
              item.wait_points, 0};
  const GraphBuff& g = world->data->motion.graphs[kTextGraphBase + slot];
  if (g.image) {
    const uint32_t bpp = g.image->bytes_per_pixel();
    // Counts each pixel whose last byte in its bytes_per_pixel group is nonzero. With 4 bytes per
    // pixel, pixel 10 is judged by byte 43.
    for (uint64_t i = 0; i < g.image->pixel_count(); ++i) s.ink += g.image->pixels[i * bpp + bpp - 1] != 0;
  }
  return s;
}

TEST(TextReveal, PauseAndClickWaitInARunningGame) {
  TempGame game;
  // TextSpeed {0, 1} sets speed 1 on slot 0. In the printed string, {5} and {} are where the test
  // expects the timed pause and the click wait.
  game.write_script(script(kSyscalls, text_slot(0, 400, 60) + call("TextFunction", {0, 0, 2, 2}) +
                                          call("TextSpeed", {0, 1}) + R"(
  push_i8 0
  push_string "[かん|漢]字{5}です{}。"
  syscall TextPrint
  push_string "printed"
  push_i8 1
  syscall Debmess
)" + std::string(kIdleLoop)));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());

  // Speed 1 shows one unit (a logical pixel column of ink) per millisecond: 16 per frame.
  engine.step(16);
  SlotState s = slot_state(engine, 0);
  // Both waits are known after the first frame, because the whole string has been laid out even
  // though only a part of it is shown.
  ASSERT_EQ(s.waits.size(), 2u);
  const uint64_t pause_at = s.waits[0].first;
  const uint64_t click_at = s.waits[1].first;
  EXPECT_EQ(s.waits[0].second, 500);
  EXPECT_EQ(s.waits[1].second, -1);
  ASSERT_LT(0u, pause_at);
  ASSERT_LT(pause_at, click_at);
  ASSERT_LT(click_at, s.total);
  EXPECT_EQ(s.visible, std::min<uint64_t>(16, pause_at));
  EXPECT_GT(s.ink, 0u);

  // Up to the pause.
  for (int frame = 0; s.pause_ms == 0 && frame < 100; ++frame) {
    const uint64_t before = s.visible;
    engine.step(16);
    s = slot_state(engine, 0);
    // Each frame adds 16 units but never passes the pause position, so the last step before the
    // pause may be shorter.
    EXPECT_EQ(s.visible, std::min<uint64_t>(before + 16, pause_at));
  }
  ASSERT_EQ(s.visible, pause_at);
  EXPECT_EQ(s.pause_ms, 500u);
  const uint64_t ink_at_pause = s.ink;

  // 500 ms hold the reveal for 31 frames; the 32nd ends the pause and reveals with its whole delta.
  for (int frame = 1; frame <= 31; ++frame) {
    engine.step(16);
    s = slot_state(engine, 0);
    EXPECT_EQ(s.visible, pause_at);
    // After frame n, 500 − 16n ms remain, so frame 31 leaves 4 ms.
    EXPECT_EQ(s.pause_ms, 500u - 16u * uint32_t(frame));
  }
  engine.step(16);
  s = slot_state(engine, 0);
  EXPECT_EQ(s.pause_ms, 0u);
  EXPECT_EQ(s.visible, std::min<uint64_t>(pause_at + 16, click_at));

  // Up to the click wait, which holds however long nobody clicks.
  for (int frame = 0; !s.click_wait && frame < 100; ++frame) {
    const uint64_t before = s.visible;
    engine.step(16);
    s = slot_state(engine, 0);
    EXPECT_EQ(s.visible, std::min<uint64_t>(before + 16, click_at));
  }
  ASSERT_TRUE(s.click_wait);
  EXPECT_EQ(s.visible, click_at);
  EXPECT_GT(s.ink, ink_at_pause);
  // Another 320 ms without input must neither move the reveal nor let TextPrint return to the
  // script.
  for (int frame = 0; frame < 20; ++frame) engine.step(16);
  s = slot_state(engine, 0);
  EXPECT_TRUE(s.click_wait);
  EXPECT_EQ(s.visible, click_at);
  EXPECT_TRUE(logs.messages("DEBUG => printed").empty());
  const uint64_t ink_at_click = s.ink;

  // A click releases it.
  zantho_ios_touch(engine.handle(), 0, 100, 100);
  engine.step(16);
  zantho_ios_touch(engine.handle(), 2, 100, 100);
  s = slot_state(engine, 0);
  EXPECT_FALSE(s.click_wait);
  EXPECT_EQ(s.visible, std::min<uint64_t>(click_at + 16, s.total));

  // The rest is shown, then the printing thread goes on.
  for (int frame = 0; logs.messages("DEBUG => printed").empty() && frame < 100; ++frame) engine.step(16);
  s = slot_state(engine, 0);
  EXPECT_EQ(s.visible, s.total);
  EXPECT_GT(s.ink, ink_at_click);
  EXPECT_EQ(logs.messages("DEBUG => printed").size(), 1u);
}

// Slot 3 gets no TextSpeed call, and the test expects the whole text within one frame, with
// TextPrint returning at once.
TEST(TextReveal, AnInstantPrintDoesNotMakeTheScriptWait) {
  TempGame game;
  game.write_script(script(kSyscalls, text_slot(3, 300, 40) + R"(
  push_i8 3
  push_string "すぐに"
  syscall TextPrint
  push_string "next"
  push_i8 1
  syscall Debmess
)" + std::string(kIdleLoop)));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  engine.step(16);
  EXPECT_EQ(logs.messages("DEBUG => next").size(), 1u);
  const SlotState s = slot_state(engine, 3);
  EXPECT_GT(s.total, 0u);
  EXPECT_EQ(s.visible, s.total);
  EXPECT_GT(s.ink, 0u);
}

TEST(TextReveal, CustomFacesAreScannedAtStartUp) {
  TempGame game;
  const auto face = embedded_fonts::ms_mincho();
  game.write("Font/Custom.ttf", std::vector<uint8_t>(face.begin(), face.end()));
  // A 64-byte file of junk with a .ttf name is expected to give the one load warning. The .txt
  // file is expected to be skipped, since the test expects only one warning.
  game.write("Font/bad.ttf", std::vector<uint8_t>(64, 7));
  game.write("Font/readme.txt", std::vector<uint8_t>(4, 'x'));
  game.write_script(script(".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall TextFontCount 0\n", R"(
  push_string "fonts"
  syscall TextFontCount
  push_return_value
  syscall Debmess
loop:
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());
  engine.step(16);
  EXPECT_EQ(logs.messages("DEBUG => fonts"), std::vector<std::string>{"DEBUG => fonts: Int(1)"});
  EXPECT_EQ(logs.messages("Warning: failed to load font").size(), 1u);
  EXPECT_EQ(logs.messages("Font scan done: loaded 1 custom font(s)").size(), 1u);
}

TEST(TextReveal, TextIsDrawnAtTheHiDpiScaleUntilItIsSwitchedOff) {
  TempGame game;
  game.write_script(script(kSyscalls, text_slot(0, 300, 40) + R"(
  push_i8 0
  push_string "高解像度"
  syscall TextPrint
)" + std::string(kIdleLoop)));
  // Creates the engine with a text scale of 2.0, so the text picture is drawn at twice the logical
  // resolution.
  Engine engine(game, 1280, 960, "utf8", 2.0);
  ASSERT_TRUE(engine.ok());
  // Takes a fresh read lock on each call and returns copies, so the values stay valid after the
  // lock is released.
  auto graph = [&] {
    auto world = engine_app(engine.handle())->world();
    auto lock = world->read();
    const GraphBuff& g = world->data->motion.graphs[kTextGraphBase];
    return std::tuple(g.scale, g.width, g.display_width, bool(g.image));
  };
  engine.step(16);
  const auto [scale2, width2, display2, image2] = graph();
  ASSERT_TRUE(image2);
  EXPECT_EQ(scale2, 2.0f);
  EXPECT_EQ(display2, 300);
  // The test expects this to switch the text back to scale 1 from the next frame, with
  // display_width staying at the slot width of 300.
  zantho_ios_set_text_hidpi(engine.handle(), 0);
  engine.step(16);
  const auto [scale1, width1, display1, image1] = graph();
  ASSERT_TRUE(image1);
  EXPECT_EQ(scale1, 1.0f);
  EXPECT_EQ(display1, 300);
  // A margin of 3 pixels allows for the crop of the ink box being rounded differently at the two
  // scales.
  EXPECT_NEAR(double(width2), 2.0 * width1, 3.0);  // the cropped ink box, twice as wide
}

}  // namespace
}  // namespace zantho::test
