/*
 * Tests the timed reveal of a text slot. TextManager::tick adds each frame's milliseconds to a
 * slot, turns them into revealed units by the slot's speed, and carries the remainder in
 * reveal_accumulator_us. Reveal stops at wait points given as (unit, value) pairs: a value of -1
 * holds until a click, and any other value pauses for that many milliseconds. Most tests build
 * slot 0 by hand through with_slot and skip layout. The last two check how revealed units uncover
 * raster columns, and how a printed slot finishes with pixel_buffer equal to full_raster.
 */
#include <gtest/gtest.h>

#include "text/text_test_util.hpp"

namespace zantho {
namespace {

// A slot laid out elsewhere: total units and wait points set by hand, no raster.
TextManager with_slot(int32_t speed, uint64_t total, std::vector<WaitPoint> waits = {}) {
  // Marks slot 0 loaded without set_text_buff, so it has no size and no raster; only the counters
  // and waits that tick reads are filled in.
  TextManager tm;
  TextItem& it = tm.items[0];
  it.loaded = true;
  it.speed = speed;
  it.total_chars = total;
  it.wait_points = std::move(waits);
  return tm;
}

TEST(Reveal, UnitDurationBySpeed) {
  struct Case {
    int32_t speed;
    uint32_t frames;
    uint64_t visible;
    int64_t carry_us;
  } cases[] = {
      {1, 1, 16, 0},           // 1 ms per unit
      {10, 1, 1, 6000},        // 10 ms per unit, 6 ms carried over
      {10, 5, 8, 0},           // 80 ms
      {11, 1, 1454, 6},        // 11 microseconds per unit
      {300000, 18, 0, 288000}, // 0.3 s per unit: nothing after 288 ms
      {300000, 19, 1, 4000},
  };
  for (const auto& c : cases) {
    // Traced for speed 11: one 16 ms frame is 16000 µs, and 16000 / 11 gives 1454 units with 6 µs
    // left over. For speed 300000, 19 frames give 304000 µs, which is one unit with 4000 µs
    // carried.
    TextManager tm = with_slot(c.speed, 100000);
    for (uint32_t f = 0; f < c.frames; ++f) tm.tick(16, 0, false);
    EXPECT_EQ(tm.items[0].visible_chars, c.visible) << c.speed;
    EXPECT_EQ(tm.items[0].reveal_accumulator_us, c.carry_us) << c.speed;
    // elapsed sums every delta, whether or not a unit was revealed.
    EXPECT_EQ(tm.items[0].elapsed, 16u * c.frames);
  }
}

TEST(Reveal, DefaultSpeedZeroShowsAllAndIgnoresWaits) {
  // Speed -1 makes the slot follow the default speed passed as tick's second argument. With a
  // default of 0, all 50 units show and both waits are passed over.
  TextManager tm = with_slot(-1, 50, {{10, -1}, {20, 500}});
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 50u);
  EXPECT_FALSE(tm.items[0].pending_special_wait);
  // The same slot follows a positive default speed.
  TextManager slow = with_slot(-1, 50);
  // A default of 2 behaves like 2 ms per unit, so 16 / 2 = 8 units.
  slow.tick(16, 2, false);
  EXPECT_EQ(slow.items[0].visible_chars, 8u);
}

TEST(Reveal, PauseStopsAtItsUnitForItsDuration) {
  TextManager tm = with_slot(1, 100, {{20, 2000}});
  tm.tick(16, 0, false);
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 20u);
  // The 12 ms left over from the tick that reached unit 20 are not charged to the pause, which
  // still holds the full 2000.
  EXPECT_EQ(tm.items[0].pending_wait_ms, 2000u);
  for (int i = 0; i < 124; ++i) tm.tick(16, 0, false);  // 1984 ms
  EXPECT_EQ(tm.items[0].visible_chars, 20u);
  EXPECT_EQ(tm.items[0].pending_wait_ms, 16u);
  tm.tick(16, 0, false);  // the frame that ends the pause reveals with its whole delta
  EXPECT_EQ(tm.items[0].visible_chars, 36u);
}

TEST(Reveal, ClickWaitHoldsUntilAClick) {
  // The first tick reveals only 10 of its 16 units and then holds. The click tick releases the
  // hold and reveals a full 16 more, reaching 26.
  TextManager tm = with_slot(1, 100, {{10, -1}});
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 10u);
  EXPECT_TRUE(tm.items[0].pending_special_wait);
  for (int i = 0; i < 10; ++i) tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 10u);
  tm.tick(16, 0, true);
  EXPECT_FALSE(tm.items[0].pending_special_wait);
  EXPECT_EQ(tm.items[0].visible_chars, 26u);
}

TEST(Reveal, SkipPassesEveryWait) {
  TextManager tm = with_slot(1, 100, {{10, -1}, {50, 3000}});
  tm.tick(16, 0, false);
  // skip_all reveals every unit and moves next_wait_index past both waits (2 of 2).
  tm.skip_all();
  EXPECT_EQ(tm.items[0].visible_chars, 100u);
  EXPECT_EQ(tm.items[0].next_wait_index, 2u);
  EXPECT_TRUE(tm.items[0].reveal_finished());
}

TEST(Reveal, WaitsAlreadyPassedDoNotHold) {
  // A wait at unit 0 and a second one at the same unit as the first.
  TextManager tm = with_slot(1, 40, {{0, -1}, {20, 100}, {20, -1}});
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 16u);
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 20u);
  EXPECT_EQ(tm.items[0].pending_wait_ms, 100u);
  // The 100 ms pause ends in the seventh tick, and the click wait at the same unit 20 never holds,
  // so 40 is reached within these ticks.
  for (int i = 0; i < 10; ++i) tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 40u);
  EXPECT_TRUE(tm.items[0].reveal_finished());
}

TEST(Reveal, SuspendedSlotStandsStill) {
  TextManager tm = with_slot(1, 100, {{0, 0}});
  tm.items[0].pending_wait_ms = 50;
  tm.items[0].is_suspended = true;
  // A suspended slot neither reveals units nor counts down its pause.
  tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 0u);
  EXPECT_EQ(tm.items[0].pending_wait_ms, 50u);
}

TEST(Reveal, FinishedPrintWaiterIsReportedOnce) {
  TextManager tm = with_slot(1, 20);
  tm.items[0].print_waiter = 7;
  tm.items[0].sync_print = true;
  EXPECT_TRUE(tm.collect_completed_sync_print_waiters().empty());
  // 32 ms at speed 1 cover all 20 units. Waiter 7 is reported once the slot finishes, and the list
  // is emptied by collecting it.
  tm.tick(32, 0, false);
  EXPECT_EQ(tm.collect_completed_sync_print_waiters(), std::vector<uint32_t>{7});
  EXPECT_TRUE(tm.collect_completed_sync_print_waiters().empty());
}

TEST(Reveal, UnitsUncoverColumnsAtScale) {
  // A 9-pixel-wide glyph at scale 2 is 5 units: 2 columns each, the last one only the ninth.
  TextManager tm;
  TextItem& it = tm.items[0];
  it.loaded = true;
  it.w = 10;
  it.h = 2;
  it.scale = 2.0f;
  it.speed = 1;
  // At scale 2 the 10 by 2 slot is a 20 by 4 pixel raster. 0xAB is nonzero, so any copied pixel
  // counts in columns_shown, which reads the red byte of row 1.
  it.full_raster.assign(20 * 4 * 4, 0xAB);
  it.pixel_buffer.assign(it.full_raster.size(), 0);
  // A single queue entry covers 9 columns with 5 units, so each unit uncovers 2 columns and the
  // fifth uncovers only column 9.
  it.reveal_queue = {{{0, 0, 9, 4}, 5}};
  it.total_chars = 5;
  auto columns_shown = [&] {
    int n = 0;
    for (int x = 0; x < 20; ++x) n += it.pixel_buffer[(1 * 20 + x) * 4] != 0;
    return n;
  };
  for (auto [visible, cols] : {std::pair{1, 2}, {2, 4}, {4, 8}, {5, 9}}) {
    it.visible_chars = static_cast<uint64_t>(visible);
    // Copies the columns of units revealed since applied_units from full_raster into pixel_buffer,
    // then updates applied_units.
    it.apply_reveal_delta_to_current_target();
    EXPECT_EQ(columns_shown(), cols) << visible;
    EXPECT_EQ(it.applied_units, uint64_t(visible));
  }
}

TEST(Reveal, PrintedTextRevealsToTheFullRaster) {
  TextManager tm;
  // Speed 1 with more than 20 units means the first raster is incomplete. The loop then ticks at
  // most 20 times (320 ms) until the reveal finishes.
  text_test::print(tm, 0, 200, 40, "あいう", 1);
  auto r = text_test::raster(tm, 0);
  ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r));
  EXPECT_FALSE(std::get<TextSlotRasterImage>(r).complete);
  EXPECT_GT(tm.items[0].total_chars, 20u);
  for (int i = 0; i < 20 && !tm.items[0].reveal_finished(); ++i) tm.tick(16, 0, false);
  EXPECT_EQ(tm.items[0].pixel_buffer, tm.items[0].full_raster);
  r = text_test::raster(tm, 0);
  ASSERT_TRUE(std::holds_alternative<TextSlotRasterImage>(r));
  EXPECT_TRUE(std::get<TextSlotRasterImage>(r).complete);
  // The finished upload takes the pixels and drops the reveal state it no longer needs.
  const auto pixels = tm.take_raster_pixels(0, std::get<TextSlotRasterImage>(r));
  EXPECT_EQ(pixels.size(), size_t{std::get<TextSlotRasterImage>(r).raster_width} *
                               std::get<TextSlotRasterImage>(r).raster_height * 4);
  EXPECT_TRUE(tm.items[0].full_raster.empty());
  EXPECT_TRUE(tm.items[0].reveal_queue.empty());
  EXPECT_EQ(tm.items[0].applied_units, tm.items[0].total_chars);
}

}  // namespace
}  // namespace zantho
