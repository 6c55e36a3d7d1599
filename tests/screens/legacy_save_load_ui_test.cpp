#include <gtest/gtest.h>

#include "screens/legacy_save_load_ui.hpp"
#include "screen_test_util.hpp"
#include "storage/std_storage.hpp"
#include "support/file_test_util.hpp"

namespace zantho::test {
namespace {

using screens::LegacySaveLoadUi;

TEST(SaveListGeometry, RowsTabsAndColumnsFollowTheVirtualSize) {
  struct Case {
    uint32_t w, h;
    int32_t rh, tw, c1, c2;
  };
  const Case cases[] = {
      {640, 480, 12, 72, 241, 161},
      {800, 600, 17, 92, 309, 206},
      {1280, 720, 22, 152, 510, 340},
      {400, 300, 12, 48, 141, 94},  // least row height and tab width
  };
  for (const Case& c : cases) {
    const auto g = screens::save_list_geometry(c.w, c.h);
    EXPECT_EQ(g.rh, c.rh) << c.w << "x" << c.h;
    EXPECT_EQ(g.tw, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(g.c1, c.c1) << c.w << "x" << c.h;
    EXPECT_EQ(g.c2, c.c2) << c.w << "x" << c.h;
  }
}

// Slot files in a scratch save folder.
class SaveListTest : public ::testing::Test {
 protected:
  SaveListTest() { save.set_storage(StdDir::create(dir.str())); }
  void write_slot(int32_t slot, std::string title, SaveTime time = {2026, 12, 14, 1, 21, 5}) {
    save.current_slot = slot;
    save.current_title = std::move(title);
    save.current_scene_title = "Scene";
    save.save_time = time;
    ASSERT_TRUE(save.write_current_slot(save.build_save_file_bytes(Nls::UTF8, {}), Nls::UTF8).ok());
    save.current_slot = -1;
  }
  // A touch at a virtual point on a 640 x 480 window.
  bool touch(LegacySaveLoadUi& ui, int32_t phase, double x, double y) {
    return ui.handle_touch(phase, 640, 480, 640, 480, x, y, save);
  }
  testing::TempDir dir;
  SaveManager save;
};

TEST_F(SaveListTest, OpensOnThePageOfTheCurrentSlot) {
  struct Case {
    int32_t current;
    uint32_t page, row;
  };
  const Case cases[] = {{57, 2, 7}, {250, 0, 0}, {-1, 0, 0}, {199, 7, 24}, {200, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    LegacySaveLoadUi ui(std::nullopt);
    ui.open(LegacySaveLoadUi::kSave, c.current);
    EXPECT_TRUE(ui.is_open());
    EXPECT_EQ(ui.page(), c.page) << c.current;
    EXPECT_EQ(ui.selected_row(), c.row) << c.current;
    EXPECT_FALSE(ui.hover_row());
  }
}

TEST_F(SaveListTest, TouchesSelectRowsAndTabsAndEscCloses) {
  LegacySaveLoadUi ui(std::nullopt);
  ui.open(LegacySaveLoadUi::kLoad, 0);
  // Row 24 spans y 388..399 at 640 x 480.
  EXPECT_TRUE(touch(ui, 0, 100, 399));
  EXPECT_EQ(ui.selected_row(), 24u);
  EXPECT_EQ(ui.hover_row(), 24u);
  EXPECT_TRUE(touch(ui, 2, 100, 400));
  EXPECT_FALSE(ui.hover_row());
  EXPECT_TRUE(ui.is_open());
  // A row's band ends at x 607; the tabs are 72 wide.
  EXPECT_TRUE(touch(ui, 0, 608, 150));
  EXPECT_EQ(ui.selected_row(), 24u);
  EXPECT_TRUE(touch(ui, 0, 32 + 3 * 72 + 5, 60));
  EXPECT_EQ(ui.page(), 3u);
  EXPECT_EQ(ui.selected_slot(), 99u);
  // ESC spans x 546..605, y 432..453: hovering it, then ending on it, closes.
  EXPECT_TRUE(touch(ui, 1, 605, 453));
  EXPECT_TRUE(ui.esc_hovered());
  EXPECT_TRUE(touch(ui, 0, 500, 453));  // not ESC: begins nothing
  EXPECT_TRUE(ui.is_open());
  EXPECT_TRUE(touch(ui, 2, 546, 432));
  EXPECT_FALSE(ui.is_open());
  EXPECT_FALSE(ui.take_choice());
  EXPECT_FALSE(touch(ui, 0, 100, 150));
}

TEST_F(SaveListTest, LetterboxTouchesAreConsumed) {
  LegacySaveLoadUi ui(std::nullopt);
  ui.open(LegacySaveLoadUi::kLoad, 3);
  EXPECT_TRUE(ui.handle_touch(0, 1280, 720, 640, 480, 20, 300, save));
  EXPECT_EQ(ui.selected_slot(), 3u);
  EXPECT_TRUE(ui.is_open());
}

TEST_F(SaveListTest, ATapOnTheSelectedRowOrEnterChoosesTheSlot) {
  write_slot(3, "Three");
  LegacySaveLoadUi ui(std::nullopt);
  // Save mode: the first tap selects, the second on the same row chooses.
  ui.open(LegacySaveLoadUi::kSave, -1);
  const double row5 = 100 + 5 * 12 + 4;
  touch(ui, 0, 100, row5);
  touch(ui, 2, 100, row5);
  EXPECT_TRUE(ui.is_open());
  touch(ui, 0, 100, row5);
  touch(ui, 2, 100, 100 + 6 * 12 + 4);  // slid off the row: nothing
  EXPECT_TRUE(ui.is_open());
  touch(ui, 0, 100, row5);
  touch(ui, 2, 100, row5);
  EXPECT_FALSE(ui.is_open());
  EXPECT_EQ(ui.take_choice(), 5u);
  EXPECT_FALSE(ui.take_choice());

  // Load mode: an empty slot cannot be chosen; a saved one can.
  ui.open(LegacySaveLoadUi::kLoad, 2);
  EXPECT_TRUE(ui.handle_key(ScreenKey::Enter, save));
  EXPECT_TRUE(ui.is_open());
  ui.handle_key(ScreenKey::Down, save);
  ui.handle_key(ScreenKey::Enter, save);
  EXPECT_FALSE(ui.is_open());
  EXPECT_EQ(ui.take_choice(), 3u);
}

TEST_F(SaveListTest, ArrowsMoveTheSelectionAcrossPagesAndStopAtTheEnds) {
  struct Case {
    int32_t start;
    std::vector<ScreenKey> keys;
    uint32_t slot;
  };
  const Case cases[] = {
      {24, {ScreenKey::Down}, 25},
      {25, {ScreenKey::Up}, 24},
      {0, {ScreenKey::Up}, 0},
      {199, {ScreenKey::Down}, 199},
      {7, {ScreenKey::Right, ScreenKey::Right}, 57},
      {57, {ScreenKey::Left}, 32},
      {10, {ScreenKey::Left}, 10},
      {190, {ScreenKey::Right}, 190},
  };
  for (const Case& c : cases) {
    LegacySaveLoadUi ui(std::nullopt);
    ui.open(LegacySaveLoadUi::kSave, c.start);
    for (ScreenKey k : c.keys) ui.handle_key(k, save);
    EXPECT_EQ(ui.selected_slot(), c.slot) << c.start;
    ui.handle_key(ScreenKey::Escape, save);
    EXPECT_FALSE(ui.is_open());
    EXPECT_FALSE(ui.take_choice());
  }
}

TEST_F(SaveListTest, DrawsSlotsTitlesTimesAndTheFooter) {
  auto font = gothic();
  ASSERT_TRUE(font);
  write_slot(0, "First save");
  write_slot(1, "   ");                          // blank title: "<EMPTY>" in black
  write_slot(2, "No time", SaveTime{0, 1, 1, 0, 0, 0});  // year 0: no time shown
  save.refresh_all_savedata(Nls::UTF8);
  LegacySaveLoadUi ui(font);
  ui.open(LegacySaveLoadUi::kSave, 1);
  for (auto [sw, sh] : {std::pair{640u, 480u}, std::pair{1280u, 720u}}) {
    screens::Canvas c(sw, sh, 640, 480);
    Picture p{ui.draw(save, 640, 480, sw, sh), sw, sh};
    maybe_dump(p, "save_list_" + std::to_string(sw) + "x" + std::to_string(sh));
    const screens::Rgba even{248, 248, 248, 255}, odd{240, 240, 240, 255}, selected{132, 164, 224, 255};
    auto at = [&](int32_t x, int32_t y) {
      const auto s = c.to_surface({x, y, 1, 1});
      return p.at(s.x, s.y);
    };
    EXPECT_EQ(at(30, 300), (screens::Rgba{238, 238, 238, 245}));       // panel margin
    EXPECT_EQ(at(500, 30), (screens::Rgba{48, 72, 112, 255}));         // title bar
    EXPECT_EQ(at(40, 70), (screens::Rgba{255, 255, 255, 255}));        // current tab
    EXPECT_EQ(at(32 + 72 + 5, 70), (screens::Rgba{188, 196, 212, 255}));  // other tab
    EXPECT_EQ(at(600, 90), (screens::Rgba{216, 220, 228, 255}));       // header band
    EXPECT_EQ(at(600, 100 + 0 * 12 + 5), even);
    EXPECT_EQ(at(600, 100 + 1 * 12 + 5), selected);
    EXPECT_EQ(at(600, 100 + 3 * 12 + 5), odd);
    // Column lines show below the last row (the rows are drawn over them).
    EXPECT_EQ(at(32 + 241, 410), (screens::Rgba{96, 96, 96, 255}));
    EXPECT_EQ(at(32 + 241 + 161, 410), (screens::Rgba{96, 96, 96, 255}));
    EXPECT_EQ(at(600, 100 + 12 + 11), (screens::Rgba{220, 220, 220, 255}));  // separator
    EXPECT_EQ(at(560, 440), (screens::Rgba{216, 220, 228, 255}));      // ESC, not hovered
    // Times: slot 0 has one, slot 2 (year 0) none.
    auto time_box = [&](int32_t row) { return c.to_surface({36 + 241 + 161, 100 + row * 12 + 1, 120, 10}); };
    EXPECT_GT(p.inked(time_box(0), even), 20);
    EXPECT_EQ(p.inked(time_box(2), even), 0);
    // The blank title still shows its number and "<EMPTY>" in black, an empty slot in grey.
    const auto title1 = c.to_surface({36, 100 + 12 + 1, 233, 10});
    auto darkest = [&](const screens::SRect& r) {
      int least = 255;
      for (int32_t y = r.y; y < r.y + r.h; ++y)
        for (int32_t x = r.x; x < r.x + r.w; ++x) least = std::min<int>(least, p.at(x, y)[0]);
      return least;
    };
    EXPECT_LT(darkest(title1), 40);
    // An empty slot's grey text never gets darker than its colour.
    const auto title4 = c.to_surface({36, 100 + 4 * 12 + 1, 233, 10});
    EXPECT_GE(darkest(title4), 96);
    EXPECT_GT(p.inked(c.to_surface({36, 100 + 4 * 12 + 1, 100, 10}), even), 20);
  }
}

TEST_F(SaveListTest, TheSaveFooterWaitsForThePreparedBytes) {
  auto font = gothic();
  ASSERT_TRUE(font);
  LegacySaveLoadUi ui(font);
  ui.open(LegacySaveLoadUi::kSave, 0);
  const screens::Canvas c(640, 480, 640, 480);
  const auto footer = c.to_surface({34, 480 - 46, 640 - 136, 18});
  const Picture preparing{ui.draw(save, 640, 480, 640, 480), 640, 480};
  save.prepared_bytes = std::vector<uint8_t>{1, 2, 3};
  const Picture ready{ui.draw(save, 640, 480, 640, 480), 640, 480};
  // "Enter: save to selected slot, Esc: cancel" is longer than "Preparing save data...".
  const screens::Rgba panel{238, 238, 238, 245};
  EXPECT_GT(preparing.inked(footer, panel), 50);
  EXPECT_GT(ready.inked(footer, panel), preparing.inked(footer, panel));
  int changed = 0;
  for (size_t i = 0; i < ready.rgba.size(); ++i) changed += ready.rgba[i] != preparing.rgba[i];
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace zantho::test
