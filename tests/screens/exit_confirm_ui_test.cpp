/*
 * Tests the exit confirmation screen through its geometry, its hit test, the mapping of window
 * points into the letterboxed virtual picture, touch and key handling, and the drawn pixels.
 * Geometry and hit testing are pure functions of the virtual size. Each ExitConfirmUi is opened
 * before it gets input, and take_choice is read once it has closed.
 */
#include <gtest/gtest.h>

#include "screens/exit_confirm_ui.hpp"
#include "screen_test_util.hpp"

namespace zantho::test {
namespace {

using screens::ExitConfirmUi;

TEST(ExitConfirmGeometry, PanelAndButtonsFollowTheVirtualSize) {
  struct Case {
    uint32_t w, h;
    int32_t pw, ph, px, py, x0, top;
  };
  // The rows imply button_top = py + ph - 44 and x0 = W/2 - 106; for example 640 x 480 gives 160 +
  // 160 - 44 = 276 and 320 - 106 = 214, and 1920 x 1080 gives 360 + 360 - 44 = 676 and 960 - 106 =
  // 854.
  const Case cases[] = {
      {640, 480, 384, 160, 128, 160, 214, 276},
      {1920, 1080, 1152, 360, 384, 360, 854, 676},
      {400, 300, 280, 120, 60, 90, 94, 166},      // small screens keep the least panel
      {466, 359, 280, 120, 93, 119, 127, 195},    // 3W = 1398 and H just below 360
      {467, 360, 280, 120, 93, 120, 127, 196},    // 3W = 1401: 3W/5 = 280
      {800, 600, 480, 200, 160, 200, 294, 356},
  };
  for (const Case& c : cases) {
    const auto g = screens::exit_confirm_geometry(c.w, c.h);
    EXPECT_EQ(g.pw, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(g.ph, c.ph) << c.w << "x" << c.h;
    EXPECT_EQ(g.px, c.px) << c.w << "x" << c.h;
    EXPECT_EQ(g.py, c.py) << c.w << "x" << c.h;
    EXPECT_EQ(g.x0, c.x0) << c.w << "x" << c.h;
    EXPECT_EQ(g.button_top, c.top) << c.w << "x" << c.h;
  }
}

// At 640 x 480 YES spans x 214..309 and NO spans x 330..425, so there is a 20-pixel gap between
// them, and both span y 276..303; each row of the table probes one side of an edge.
TEST(ExitConfirmGeometry, HitTestEdgesAt640x480) {
  struct Case {
    int32_t x, y;
    uint8_t button;
  };
  const Case cases[] = {
      {214, 276, ExitConfirmUi::kYes}, {309, 303, ExitConfirmUi::kYes}, {310, 290, ExitConfirmUi::kNone},
      {213, 290, ExitConfirmUi::kNone}, {330, 276, ExitConfirmUi::kNo}, {425, 303, ExitConfirmUi::kNo},
      {426, 290, ExitConfirmUi::kNone}, {250, 275, ExitConfirmUi::kNone}, {250, 304, ExitConfirmUi::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExitConfirmUi::hit_test_button(c.x, c.y, 640, 480), c.button) << c.x << "," << c.y;
}

// The scale is min(1280/640, 720/480) = 1.5, so the picture is 960 wide; a window x maps as (x -
// 160) / 1.5 and rounds down.
TEST(ScreenMapping, WindowPointsLandOnTheFittedPicture) {
  // 1280 x 720 shows 640 x 480 at scale 1.5 with bars of 160 on each side.
  EXPECT_FALSE(screens::map_window_to_virtual(1280, 720, 640, 480, 159.9, 300));
  // The fitted area ends just before x 1120, so this point is in the right bar.
  EXPECT_FALSE(screens::map_window_to_virtual(1280, 720, 640, 480, 1120, 300));
  EXPECT_EQ(screens::map_window_to_virtual(1280, 720, 640, 480, 160, 0), (screens::VirtualPoint{0, 0}));
  EXPECT_EQ(screens::map_window_to_virtual(1280, 720, 640, 480, 1119.9, 719.9), (screens::VirtualPoint{639, 479}));
  // (481 - 160) / 1.5 = 214 and 415 / 1.5 = 276.67, which rounds down to 276: the top-left corner
  // of YES.
  EXPECT_EQ(screens::map_window_to_virtual(1280, 720, 640, 480, 481, 415), (screens::VirtualPoint{214, 276}));
  // Zero sizes count as 1.
  EXPECT_EQ(screens::map_window_to_virtual(0, 0, 0, 0, 0.5, 0.5), (screens::VirtualPoint{0, 0}));
}

// Touches at 640 x 480 on a 640 x 480 window (virtual pixel = window pixel).
struct Touch {
  int32_t phase;
  double x, y;
};
// At the 1:1 scale both points sit inside the button bands, at y 290 between 276 and 303.
constexpr Touch kYesAt{0, 250, 290};
constexpr Touch kNoAt{0, 370, 290};

// Passes the window size and the virtual size as 640 x 480 each, so touch coordinates are virtual
// pixels.
bool touch(ExitConfirmUi& ui, int32_t phase, const Touch& where) {
  return ui.handle_touch(phase, where.x, where.y, 640, 480, 640, 480);
}

TEST(ExitConfirmTouch, BeginOnYesEndOnNoChoosesNothing) {
  ExitConfirmUi ui(std::nullopt);
  ui.open();
  EXPECT_TRUE(touch(ui, 0, kYesAt));
  EXPECT_EQ(ui.focus(), ExitConfirmUi::kYes);
  // Sliding onto NO moves the hover there and drops the press, so ending the touch on NO chooses
  // nothing.
  EXPECT_TRUE(touch(ui, 1, kNoAt));
  EXPECT_TRUE(touch(ui, 2, kNoAt));
  EXPECT_TRUE(ui.is_open());
  EXPECT_EQ(ui.hover(), ExitConfirmUi::kNo);
  EXPECT_EQ(ui.pressed(), ExitConfirmUi::kNone);
  EXPECT_EQ(ui.take_choice(), ExitConfirmUi::kNone);
}

TEST(ExitConfirmTouch, ATapOnABottonChoosesItAndCloses) {
  for (const Touch& at : {kNoAt, kYesAt}) {
    ExitConfirmUi ui(std::nullopt);
    ui.open();
    touch(ui, 0, at);
    touch(ui, 2, at);
    EXPECT_FALSE(ui.is_open());
    // Tells the two loop points apart by their x coordinate alone.
    const uint8_t expected = at.x == kNoAt.x ? ExitConfirmUi::kNo : ExitConfirmUi::kYes;
    EXPECT_EQ(ui.take_choice(), expected);
    EXPECT_EQ(ui.take_choice(), ExitConfirmUi::kNone) << "the choice is taken once";
    // Once the screen has closed, handle_touch returns false, so the caller gets the touch back.
    EXPECT_FALSE(touch(ui, 0, at)) << "a closed screen consumes nothing";
  }
}

TEST(ExitConfirmTouch, LetterboxTouchesClearStateAndAreConsumed) {
  ExitConfirmUi ui(std::nullopt);
  ui.open();
  // (481 - 160) / 1.5 = 214 and 420 / 1.5 = 280, a point on YES.
  ASSERT_TRUE(ui.handle_touch(0, 481, 420, 1280, 720, 640, 480));  // on YES at 1.5x
  EXPECT_EQ(ui.pressed(), ExitConfirmUi::kYes);
  // Ending a touch in a bar still returns true, but it clears the press and the hover and chooses
  // nothing.
  EXPECT_TRUE(ui.handle_touch(2, 50, 420, 1280, 720, 640, 480));  // in the left bar
  EXPECT_EQ(ui.pressed(), ExitConfirmUi::kNone);
  EXPECT_EQ(ui.hover(), ExitConfirmUi::kNone);
  EXPECT_TRUE(ui.is_open());
  EXPECT_EQ(ui.take_choice(), ExitConfirmUi::kNone);
}

TEST(ExitConfirmKeys, EnterTakesTheFocusEscapeSaysNo) {
  struct Case {
    std::vector<ScreenKey> keys;
    uint8_t choice;
  };
  // Left and Up move the focus to YES and Right moves it back. Escape always answers NO, whatever
  // button has the focus.
  const Case cases[] = {
      {{ScreenKey::Enter}, ExitConfirmUi::kNo},  // focus starts on NO
      {{ScreenKey::Left, ScreenKey::Enter}, ExitConfirmUi::kYes},
      {{ScreenKey::Left, ScreenKey::Right, ScreenKey::Enter}, ExitConfirmUi::kNo},
      {{ScreenKey::Left, ScreenKey::Escape}, ExitConfirmUi::kNo},
      {{ScreenKey::Up, ScreenKey::Enter}, ExitConfirmUi::kYes},
  };
  for (const Case& c : cases) {
    ExitConfirmUi ui(std::nullopt);
    ui.open();
    for (ScreenKey k : c.keys) EXPECT_TRUE(ui.handle_key(k));
    EXPECT_FALSE(ui.is_open());
    EXPECT_EQ(ui.take_choice(), c.choice);
    // A closed screen no longer consumes keys.
    EXPECT_FALSE(ui.handle_key(ScreenKey::Enter));
  }
}

TEST(ExitConfirmDrawing, PanelButtonsAndTextSitWhereTheLayoutSays) {
  auto font = gothic();
  ASSERT_TRUE(font);
  ExitConfirmUi ui(font);
  ui.open();
  // Draws at the virtual size and at a 1280 x 720 surface, which has bars, and probes each picture
  // through a Canvas with the same mapping.
  for (auto [sw, sh] : {std::pair{640u, 480u}, std::pair{1280u, 720u}}) {
    Picture p{ui.draw(640, 480, sw, sh), sw, sh};
    ASSERT_EQ(p.rgba.size(), size_t{sw} * sh * 4);
    maybe_dump(p, "exit_confirm_" + std::to_string(sw) + "x" + std::to_string(sh));
    screens::Canvas c(sw, sh, 640, 480);
    auto inside = [&](screens::VRect r) {  // a pixel well inside a virtual rectangle
      const auto s = c.to_surface(r);
      // Samples the horizontal middle of the rectangle, 3 pixels above its bottom edge, so the
      // sample stays clear of borders and text.
      return p.at(s.x + s.w / 2, s.y + s.h - 3);
    };
    // Letterbox bars stay clear; the fitted area is dimmed.
    if (sw == 1280) {
      EXPECT_EQ(p.at(10, 10), (screens::Rgba{0, 0, 0, 0}));
    }
    // Tests a point 2 pixels inside the fitted area, on its top row, where only the dim layer
    // shows.
    EXPECT_EQ(p.at(c.fitted_area().x + 2, 2), (screens::Rgba{0, 0, 0, 160}));
    // Panel body, border, title bar.
    EXPECT_EQ(inside({130, 220, 10, 10}), (screens::Rgba{238, 238, 238, 246}));
    const auto panel = c.to_surface({128, 160, 384, 160});
    // The panel's first and last surface columns are the border colour.
    EXPECT_EQ(p.at(panel.x, panel.y + 50), (screens::Rgba{24, 24, 24, 255}));
    EXPECT_EQ(p.at(panel.x + panel.w - 1, panel.y + 50), (screens::Rgba{24, 24, 24, 255}));
    EXPECT_EQ(inside({400, 161, 100, 28}), (screens::Rgba{72, 88, 128, 255}));
    // NO has the focus, YES is plain.
    EXPECT_EQ(inside({216, 276, 4, 28}), (screens::Rgba{248, 248, 248, 255}));
    // The focused NO button is drawn in the highlight colour that the save list also uses for its
    // selected row.
    EXPECT_EQ(inside({332, 276, 4, 28}), (screens::Rgba{132, 164, 224, 255}));
    // Texts leave ink inside their boxes: title, question, hint, both labels.
    EXPECT_GT(p.inked(c.to_surface({138, 164, 60, 20}), {72, 88, 128, 255}), 10);
    // Each text counts as present when enough pixels in its box differ from the fill behind it.
    EXPECT_GT(p.inked(c.to_surface({144, 200, 200, 24}), {238, 238, 238, 246}), 50);
    EXPECT_GT(p.inked(c.to_surface({144, 228, 200, 18}), {238, 238, 238, 246}), 30);
    EXPECT_GT(p.inked(c.to_surface({220, 279, 84, 22}), {248, 248, 248, 255}), 10);
    EXPECT_GT(p.inked(c.to_surface({336, 279, 84, 22}), {132, 164, 224, 255}), 10);
  }
}

}  // namespace
}  // namespace zantho::test
