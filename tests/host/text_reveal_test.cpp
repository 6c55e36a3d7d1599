// A printed text revealed frame by frame in the running engine: the reveal speed,
// a timed pause and a click wait written in the text, and the printing thread
// resumed once everything is shown.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "ios_host.hpp"

namespace zantho::test {
namespace {

constexpr std::string_view kSyscalls =
    ".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall TextBuff 3\n.syscall TextFunction 4\n"
    ".syscall TextSpeed 2\n.syscall TextPrint 2\n.syscall TextColor 4\n";

struct SlotState {
  uint64_t visible = 0;
  uint64_t total = 0;
  uint32_t pause_ms = 0;
  bool click_wait = false;
  std::vector<WaitPoint> waits;
  uint64_t ink = 0;  // pixels with alpha in the slot's picture
};

SlotState slot_state(const Engine& engine, uint32_t slot) {
  auto world = app_of_handle(engine.handle())->world();
  auto lock = world->read();
  const TextItem& item = world->data->motion.text_manager.items[slot];
  SlotState s{item.visible_chars, item.total_chars, item.pending_wait_ms, item.pending_special_wait,
              item.wait_points, 0};
  const GraphBuff& g = world->data->motion.graphs[kTextGraphBase + slot];
  if (g.image) {
    const uint32_t bpp = g.image->bytes_per_pixel();
    for (uint64_t i = 0; i < g.image->pixel_count(); ++i) s.ink += g.image->pixels[i * bpp + bpp - 1] != 0;
  }
  return s;
}

TEST(TextReveal, PauseAndClickWaitInARunningGame) {
  TempGame game;
  game.write_script(script(kSyscalls, R"(
  push_i8 0
  push_i16 400
  push_i8 60
  syscall TextBuff
  push_i8 0
  push_i8 2
  push_i8 1
  push_i8 1
  syscall TextColor
  push_i8 0
  push_i8 0
  push_i8 2
  push_i8 2
  syscall TextFunction
  push_i8 0
  push_i8 1
  syscall TextSpeed
  push_i8 0
  push_string "[かん|漢]字{5}です{}。"
  syscall TextPrint
  push_string "printed"
  push_i8 1
  syscall Debmess
loop:
  syscall ThreadNext
  jmp loop
)"));
  LogCapture logs;
  Engine engine(game);
  ASSERT_TRUE(engine.ok());

  // Speed 1 shows one unit (a logical pixel column of ink) per millisecond: 16 per frame.
  engine.step(16);
  SlotState s = slot_state(engine, 0);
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

TEST(TextReveal, AnInstantPrintDoesNotMakeTheScriptWait) {
  TempGame game;
  game.write_script(script(kSyscalls, R"(
  push_i8 3
  push_i16 300
  push_i8 40
  syscall TextBuff
  push_i8 3
  push_i8 2
  push_i8 1
  push_i8 1
  syscall TextColor
  push_i8 3
  push_string "すぐに"
  syscall TextPrint
  push_string "next"
  push_i8 1
  syscall Debmess
loop:
  syscall ThreadNext
  jmp loop
)"));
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

}  // namespace
}  // namespace zantho::test
