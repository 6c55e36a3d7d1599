#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "input/input_manager.hpp"
#include "input/touch_mapping.hpp"
#include "input/animated_cursor.hpp"

namespace zantho {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TouchMapping, LetterboxCases) {
  struct Case {
    double x, y, native_scale;
    uint32_t sw, sh, vw, vh;
    VirtualCursor expected;
  };
  const Case cases[] = {
      // 640x480 on 1280x1024 at scale 2: k = 2, picture rows 32..992.
      {100, 10, 2, 1280, 1024, 640, 480, {100, -6, false}},
      {320, 256, 2, 1280, 1024, 640, 480, {320, 240, true}},
      {0, 16, 2, 1280, 1024, 640, 480, {0, 0, true}},
      {639.9, 495.9, 2, 1280, 1024, 640, 480, {639, 479, true}},
      {640, 300, 2, 1280, 1024, 640, 480, {640, 284, false}},  // right edge is outside
      // Pillarbox: 800x600 on 1920x1080 at scale 1: k = 1.8, columns 240..1680.
      {239, 540, 1, 1920, 1080, 800, 600, {0, 300, false}},
      {240, 540, 1, 1920, 1080, 800, 600, {0, 300, true}},
      {1679.99, 1079.99, 1, 1920, 1080, 800, 600, {799, 599, true}},
      {100, 540, 1, 1920, 1080, 800, 600, {-77, 300, false}},  // truncated toward zero
      // Native scale below 0.5, or NaN, counts as 0.5.
      {639, 479, 0.1, 320, 240, 640, 480, {639, 479, true}},
      {200, 200, kNaN, 320, 240, 640, 480, {200, 200, true}},
      // Zero sizes count as 1 instead of dividing by zero.
      {0, 0, 1, 0, 0, 0, 0, {0, 0, true}},
      {5, 5, 1, 100, 100, 0, 0, {0, 0, true}},
      // Far away points saturate instead of overflowing.
      {1e300, -1e300, 1, 640, 480, 640, 480, {INT32_MAX, INT32_MIN, false}},
  };
  for (const auto& c : cases) {
    auto got = points_to_virtual_cursor(c.x, c.y, c.native_scale, c.sw, c.sh, c.vw, c.vh);
    ASSERT_TRUE(got.has_value()) << c.x << "," << c.y;
    EXPECT_EQ(*got, c.expected) << c.x << "," << c.y << " -> " << got->x << "," << got->y << " "
                                << got->inside;
  }
}

// A cursor warp to a virtual pixel lands on the point that touches map back to
// that pixel, inside the picture, whatever the letterbox and the native scale.
TEST(TouchMapping, WarpPointsMapBackToTheirPixel) {
  struct Surface {
    double native_scale;
    uint32_t sw, sh, vw, vh;
  };
  const Surface surfaces[] = {{2, 1280, 1024, 640, 480}, {1, 1920, 1080, 800, 600}, {1, 1280, 720, 640, 480},
                              {1.5, 700, 500, 640, 480}, {0.1, 320, 240, 640, 480}, {1, 0, 0, 0, 0}};
  for (const Surface& s : surfaces) {
    const InputSurface in{s.native_scale, s.sw, s.sh, s.vw, s.vh};
    const int32_t right = int32_t(std::max(s.vw, 1u)) - 1, bottom = int32_t(std::max(s.vh, 1u)) - 1;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{right, bottom}, std::pair{right / 2, bottom / 3}}) {
      const PixelPoint p = in.to_points(x, y);
      EXPECT_EQ(in.to_virtual(p.x, p.y), (VirtualCursor{x, y, true})) << s.sw << "x" << s.sh << " " << x << "," << y;
    }
  }
  // 640x480 on 1280x720 at native scale 2: k = 1.5 from x = 160, in points half that.
  const PixelPoint centre = virtual_to_points(320, 240, 2, 1280, 720, 640, 480);
  EXPECT_DOUBLE_EQ(centre.x, (160 + 320.5 * 1.5) / 2);
  EXPECT_DOUBLE_EQ(centre.y, 240.5 * 1.5 / 2);
}

TEST(TouchMapping, NonFinitePointsLeaveTheCursorAlone) {
  for (auto [x, y] : {std::pair{kNaN, 10.0}, std::pair{10.0, kNaN}, std::pair{kInf, 0.0},
                      std::pair{0.0, -kInf}}) {
    EXPECT_FALSE(points_to_virtual_cursor(x, y, 2, 1280, 1024, 640, 480).has_value());
  }
  InputManager input;
  store_cursor(input, VirtualCursor{12, 34, true});
  store_cursor(input, points_to_virtual_cursor(kNaN, kNaN, 1, 640, 480, 640, 480));
  EXPECT_EQ(input.cursor_x, 12);
  EXPECT_EQ(input.cursor_y, 34);
  EXPECT_TRUE(input.cursor_inside);
  // The button still goes down and up, so no key is left held by a bad point.
  apply_button_phase(input, InputManager::kLeftKey, 0);
  apply_button_phase(input, InputManager::kLeftKey, 2);
  EXPECT_EQ(input.key_down_mask, 0u);
  // An infinite native scale is not a scale.
  auto c = points_to_virtual_cursor(10, 10, kInf, 640, 480, 640, 480);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, (VirtualCursor{5, 5, true}));
}

TEST(InputManager, TouchBeganAndEndedInOneFrame) {
  InputManager input;
  store_cursor(input, VirtualCursor{100, 200, true});
  apply_button_phase(input, InputManager::kLeftKey, 0);
  apply_button_phase(input, InputManager::kLeftKey, 1);  // moved: nothing
  apply_button_phase(input, InputManager::kLeftKey, 2);
  input.frame_rollover();
  EXPECT_EQ(input.down, 0x14u);
  EXPECT_EQ(input.up, 0x14u);
  EXPECT_EQ(input.state, 0u);
  auto event = input.pop_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(*event, (PressItem{100, 200, 2, 1}));
  EXPECT_FALSE(input.pop_event().has_value());
  input.frame_rollover();
  EXPECT_EQ(input.down, 0u);
  EXPECT_EQ(input.up, 0u);
}

TEST(InputManager, HeldKeysMakeStateBitsAndClickModeChoosesTheEdge) {
  InputManager input;
  input.set_click_mode(1);
  apply_button_phase(input, InputManager::kRightKey, 0);
  input.frame_rollover();
  EXPECT_EQ(input.state, 0x28u);  // key 5 and its state bit 3
  EXPECT_EQ(input.down, 0x28u);
  auto event = input.pop_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->code, 3);
  // Key 7 counts as the left button; releasing 7 while 4 is held raises no derived edge.
  input.notify_mouse_down(7);
  input.notify_mouse_down(4);
  input.notify_mouse_up(7);
  input.frame_rollover();
  EXPECT_EQ(input.previous_state, 0x28u);
  EXPECT_EQ(input.state, 0x10u | 0x20u | 4u | 8u);
  EXPECT_EQ(input.down, 0x80u | 0x10u | 4u);
  EXPECT_EQ(input.up, 0x80u);
  // Other keys are recorded with their own code and no cursor.
  EXPECT_EQ(input.pop_event()->code, 7);
  EXPECT_EQ(*input.pop_event(), (PressItem{0, 0, 2, 0}));
  EXPECT_FALSE(input.pop_event().has_value());
  // Pressing a held key again records again but adds no edge.
  input.notify_mouse_down(4);
  input.frame_rollover();
  EXPECT_EQ(input.down, 0u);
}

TEST(InputManager, RingKeepsSixtyThreeEvents) {
  InputManager input;
  for (int i = 0; i < 64; ++i) {
    input.set_cursor(i, 0);
    input.notify_mouse_up(4);
  }
  for (int i = 0; i < 63; ++i) {
    auto event = input.pop_event();
    ASSERT_TRUE(event.has_value()) << i;
    EXPECT_EQ(event->x, i);
  }
  EXPECT_FALSE(input.pop_event().has_value());
  // Wraps around cleanly after draining.
  input.notify_mouse_up(5);
  EXPECT_EQ(input.pop_event()->code, 3);
}

TEST(InputManager, WheelAccumulatesPerFrame) {
  InputManager input;
  input.add_wheel(3);
  input.add_wheel(-1);
  input.frame_rollover();
  EXPECT_EQ(input.wheel, 2);
  input.frame_rollover();
  EXPECT_EQ(input.wheel, 0);
  input.add_wheel(INT32_MAX);
  input.add_wheel(1);  // wraps instead of overflowing
  input.frame_rollover();
  EXPECT_EQ(input.wheel, INT32_MIN);
}

TEST(InputManager, FlashAndControlMask) {
  InputManager input;
  input.add_wheel(2);
  input.notify_mouse_down(1);  // the control key
  input.notify_mouse_down(4);
  input.notify_mouse_up(4);
  input.frame_rollover();
  EXPECT_EQ(input.state, 0x2u);
  input.control_mask = true;
  input.frame_rollover();
  EXPECT_EQ(input.state, 0u);
  input.flash();
  EXPECT_FALSE(input.pop_event().has_value());
  EXPECT_EQ(input.key_down_mask, 0u);
  EXPECT_EQ(input.down | input.up | input.state | input.repeat, 0u);
  input.frame_rollover();
  EXPECT_EQ(input.wheel, 0);
}

TEST(InputManager, SpinFlagIsReleasedAndSerialisesThreads) {
  InputManager input;
  {
    auto guard = input.lock();
    EXPECT_TRUE(input.spin.load());
  }
  EXPECT_FALSE(input.spin.load());
  std::thread other([&] {
    for (int i = 0; i < 10000; ++i) input.add_wheel(1);
  });
  for (int i = 0; i < 10000; ++i) input.add_wheel(1);
  other.join();
  input.frame_rollover();
  EXPECT_EQ(input.wheel, 20000);
  EXPECT_FALSE(input.spin.load());
}

TEST(PointerEntry, RoutesTouchesButtonsAndWheel) {
  const InputSurface surface{2.0, 1280, 1024, 640, 480};
  InputManager input;
  handle_touch(input, surface, 0, 320, 256);
  EXPECT_EQ(input.cursor_x, 320);
  EXPECT_EQ(input.cursor_y, 240);
  EXPECT_TRUE(input.cursor_inside);
  EXPECT_EQ(input.key_down_mask, 0x10u);
  handle_touch(input, surface, 3, 100, 10);  // cancelled outside the picture
  EXPECT_EQ(input.key_down_mask, 0u);
  EXPECT_FALSE(input.cursor_inside);
  EXPECT_EQ(input.cursor_y, -6);

  // A right press while a built-in screen is open changes nothing at all.
  handle_right_button(input, surface, 0, 10, 200, true);
  handle_wheel(input, surface, 4, 10, 200, true);
  EXPECT_EQ(input.cursor_x, 100);
  EXPECT_EQ(input.key_down_mask, 0u);
  handle_right_button(input, surface, 0, 10, 200, false);
  EXPECT_EQ(input.key_down_mask, 0x20u);
  EXPECT_EQ(input.cursor_x, 10);

  handle_wheel(input, surface, 0, 300, 200, false);  // no step: the cursor stays too
  EXPECT_EQ(input.cursor_x, 10);
  handle_wheel(input, surface, -2, 300, 200, false);
  EXPECT_EQ(input.cursor_x, 300);
  input.frame_rollover();
  EXPECT_EQ(input.wheel, -2);
  EXPECT_EQ(input.down, 0x10u | 4u | 0x20u | 8u);
  EXPECT_EQ(input.up, 0x10u | 4u);
}

TEST(CursorBundle, StepsAtItsRate) {
  using namespace std::chrono_literals;
  auto t0 = utils::ani::CursorBundle::Clock::time_point{};
  utils::ani::CursorBundle bundle(std::vector<utils::ani::CursorFrame>(3), 6.0f, t0);  // 100 ms a frame
  EXPECT_EQ(bundle.update(t0 + 99ms), 0u);
  EXPECT_EQ(bundle.update(t0 + 100ms), 1u);
  EXPECT_EQ(bundle.update(t0 + 150ms), 1u);
  EXPECT_EQ(bundle.update(t0 + 200ms), 2u);
  EXPECT_EQ(bundle.update(t0 + 300ms), 0u);
  bundle.restart(t0 + 310ms);
  EXPECT_EQ(bundle.frame_index(), 0u);
  utils::ani::CursorBundle empty({}, std::numeric_limits<float>::quiet_NaN(), t0);
  EXPECT_EQ(empty.frame_count(), 1u);
  EXPECT_EQ(empty.update(t0), 0u);
}

}  // namespace
}  // namespace zantho
