/*
 * Tests how ZanthoMetalView and FingerGestures turn fingers into pointer reports, recording each
 * callback as one short text line. The view reports a single tracked finger as touch phases 0 to
 * 3, with 3 meaning cancelled. It turns a two-finger tap into a button 1 press and release, and
 * two-finger vertical pans into wheel steps, keeping the leftover distance between steps.
 * FingerGestures takes raw finger down, move and up events with millisecond times and drives the
 * view, so its expected lines are the view's own reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finger_gestures.hpp"
#include "metal_view.hpp"

namespace zantho::launcher {
namespace {

// Every report of a view as one line: "t0 10,20" touch, "b1/0 5,5" button, "w-2 5,5" wheel.
struct Recorder {
  std::vector<std::string> lines;
  // Replaces all three of the view's callbacks; lines are kept in call order, so each test
  // compares the whole sequence.
  void attach(ZanthoMetalView& v) {
    v.onTouch = [this](int32_t p, double x, double y) { add("t" + std::to_string(p), x, y); };
    v.onMouseButton = [this](int32_t b, int32_t p, double x, double y) {
      add("b" + std::to_string(b) + "/" + std::to_string(p), x, y);
    };
    v.onMouseWheel = [this](int32_t d, double x, double y) { add("w" + std::to_string(d), x, y); };
  }
  void add(const std::string& what, double x, double y) {
    // Coordinates are truncated to int, so a fractional position prints as a whole number.
    lines.push_back(what + " " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  }
};

using Lines = std::vector<std::string>;

TEST(MetalView, SingleTouchSequences) {
  TouchPoint a{1, 10, 20}, b{2, 50, 60};
  {
    ZanthoMetalView v;
    Recorder r;
    r.attach(v);
    // The second argument is the number of fingers the event says are down; a touch is tracked
    // only when that number is one.
    v.touchesBegan({&a, 1}, 1);
    a.x = 11;
    v.touchesMoved({&a, 1}, 1);
    a.x = 12;
    v.touchesMoved({&a, 1}, 1);
    v.touchesEnded({&a, 1});
    EXPECT_EQ(r.lines, (Lines{"t0 10,20", "t1 11,20", "t1 12,20", "t2 12,20"}));
    // After the ended report the view no longer tracks a touch.
    EXPECT_FALSE(v.tracking());
  }
  {
    // A second finger cancels the first; lifting both reports nothing more.
    ZanthoMetalView v;
    Recorder r;
    r.attach(v);
    a = {1, 10, 20};
    v.touchesBegan({&a, 1}, 1);
    v.touchesBegan({&b, 1}, 2);
    v.touchesMoved({&b, 1}, 2);
    v.touchesEnded({&a, 1});
    v.touchesEnded({&b, 1});
    // b is never tracked, so neither its move nor either lift is reported.
    EXPECT_EQ(r.lines, (Lines{"t0 10,20", "t3 10,20"}));
  }
  {
    // A move while two fingers are down cancels at the moved place; a cancelled touch reports 3.
    ZanthoMetalView v;
    Recorder r;
    r.attach(v);
    a = {1, 10, 20};
    v.touchesBegan({&a, 1}, 1);
    a.y = 25;
    v.touchesMoved({&a, 1}, 2);
    // After a cancel, a new single touch is tracked again from phase 0.
    v.touchesBegan({&a, 1}, 1);
    v.touchesCancelled({&a, 1});
    EXPECT_EQ(r.lines, (Lines{"t0 10,20", "t3 10,25", "t0 10,25", "t3 10,25"}));
  }
  {
    // Without an event the given set is counted; with no callbacks tracking still happens.
    ZanthoMetalView v;
    TouchPoint two[] = {a, b};
    // With no event, the two points in the set count as two fingers, so nothing is tracked.
    v.touchesBegan(two, std::nullopt);
    EXPECT_FALSE(v.tracking());
    v.touchesBegan({&a, 1}, std::nullopt);
    EXPECT_TRUE(v.tracking());
    v.touchesEnded({&a, 1});
    EXPECT_FALSE(v.tracking());
  }
}

TEST(MetalView, TwoFingerTapIsARightClick) {
  ZanthoMetalView v;
  Recorder r;
  r.attach(v);
  TouchPoint a{1, 10, 20};
  v.touchesBegan({&a, 1}, 1);
  v.handleTwoFingerTap(GestureState::possible, 30, 40);
  v.handleTwoFingerTap(GestureState::ended, 30, 40);
  v.handleTwoFingerTap(GestureState::ended, 31, 41);
  // The tracked touch is cancelled at its last place before any click. The possible state does
  // nothing, and each ended tap gives a press and a release at the tap point.
  EXPECT_EQ(r.lines, (Lines{"t0 10,20", "t3 10,20", "b1/0 30,40", "b1/2 30,40", "b1/0 31,41", "b1/2 31,41"}));
}

// Each changed step adds its vertical delta unless the horizontal part is larger. Every full 40
// points gives one wheel step, negative for downward movement, and the rest is kept. For example,
// 100 gives two steps and leaves 20, then 25 more makes 45, giving one more step and leaving 5.
// began, ended and failed clear the remainder.
TEST(MetalView, TwoFingerPanTurnsTheWheel) {
  const struct {
    const char* name;
    std::vector<std::pair<GestureState, std::pair<double, double>>> steps;
    Lines reports;
    double remainder;
  } cases[] = {
      {"down 100 then 25",
       {{GestureState::began, {0, 0}}, {GestureState::changed, {0, 100}}, {GestureState::changed, {0, 25}}},
       {"w-2 5,5", "w-1 5,5"},
       5},
      {"up 39 then 1", {{GestureState::began, {0, 0}}, {GestureState::changed, {0, -39}}, {GestureState::changed, {0, -1}}},
       {"w1 5,5"},
       0},
      {"sideways dropped", {{GestureState::began, {0, 0}}, {GestureState::changed, {50, 45}}}, {}, 0},
      {"diagonal counts", {{GestureState::began, {0, 0}}, {GestureState::changed, {-45, 45}}}, {"w-1 5,5"}, 5},
      {"ended resets", {{GestureState::began, {0, 0}}, {GestureState::changed, {0, 70}}, {GestureState::ended, {0, 0}}},
       {"w-1 5,5"},
       0},
      {"began resets", {{GestureState::changed, {0, 30}}, {GestureState::began, {0, 0}}, {GestureState::changed, {0, 30}}},
       {},
       30},
      {"failed resets", {{GestureState::changed, {0, 30}}, {GestureState::failed, {0, 0}}}, {}, 0},
  };
  for (const auto& c : cases) {
    ZanthoMetalView v;
    Recorder r;
    r.attach(v);
    for (const auto& [state, d] : c.steps) v.handleTwoFingerPan(state, d.first, d.second, 5, 5);
    EXPECT_EQ(r.lines, c.reports) << c.name;
    EXPECT_EQ(v.wheelRemainderPoints(), c.remainder) << c.name;
  }
}

TEST(MetalView, PanBeganCancelsTheTrackedTouch) {
  ZanthoMetalView v;
  Recorder r;
  r.attach(v);
  TouchPoint a{1, 10, 20};
  v.touchesBegan({&a, 1}, 1);
  v.handleTwoFingerPan(GestureState::began, 0, 0, 5, 5);
  // A huge delta still yields only one wheel report after the cancel.
  v.handleTwoFingerPan(GestureState::changed, 0, 1e300, 5, 5);  // absurd movement stays bounded
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1], "t3 10,20");
}

// Finger events as the window delivers them.
TEST(FingerGestures, Sequences) {
  struct Ev {
    char kind;  // d, m, u
    int64_t id;
    double x, y;
    // ms is the event time in milliseconds.
    uint64_t ms;
  };
  const struct {
    const char* name;
    std::vector<Ev> events;
    Lines reports;
  } cases[] = {
      {"one finger", {{'d', 1, 10, 10, 0}, {'m', 1, 30, 10, 10}, {'u', 1, 30, 12, 20}}, {"t0 10,10", "t1 30,10", "t2 30,12"}},
      {"two-finger tap",
       {{'d', 1, 10, 10, 0}, {'d', 2, 30, 50, 20}, {'u', 1, 10, 10, 100}, {'u', 2, 30, 50, 120}},
       {"t0 10,10", "t3 10,10", "b1/0 20,30", "b1/2 20,30"}},
      {"tap too slow", {{'d', 1, 10, 10, 0}, {'d', 2, 30, 50, 20}, {'u', 1, 10, 10, 700}, {'u', 2, 30, 50, 720}},
       {"t0 10,10", "t3 10,10"}},
      {"three fingers are no tap",
       {{'d', 1, 10, 10, 0}, {'d', 2, 30, 50, 10}, {'d', 3, 50, 50, 20}, {'u', 1, 0, 0, 30}, {'u', 2, 0, 0, 40},
        {'u', 3, 0, 0, 50}},
       {"t0 10,10", "t3 10,10"}},
      {"pan down 100",
       {{'d', 1, 10, 100, 0}, {'d', 2, 30, 100, 0}, {'m', 1, 10, 120, 10}, {'m', 2, 30, 120, 10}, {'m', 1, 10, 220, 20},
        {'m', 2, 30, 220, 20}, {'u', 1, 10, 220, 30}, {'u', 2, 30, 220, 40}},
       {"t0 10,100", "t3 10,100", "w-1 20,170", "w-1 20,220"}},
      {"pan up, fingers kept apart from the tap",
       {{'d', 1, 10, 300, 0}, {'d', 2, 30, 300, 0}, {'m', 1, 10, 200, 10}, {'m', 2, 30, 200, 20}, {'u', 1, 10, 200, 30},
        {'u', 2, 30, 200, 40}},
       {"t0 10,300", "t3 10,300", "w1 20,200"}},
  };
  // A tap clicks at the midpoint of the two fingers' first positions, (20,30) here, but only when
  // both fingers lift soon enough: lifts at 100 and 120 ms click, and lifts at 700 and 720 ms do
  // not. A third finger prevents the tap. Fingers moving together pan, reported at their midpoint,
  // and a pan never also clicks.
  for (const auto& c : cases) {
    ZanthoMetalView v;
    Recorder r;
    r.attach(v);
    // The gesture helper drives the same view, so its reports reach the recorder exactly as direct
    // calls would.
    FingerGestures g(v);
    for (const Ev& e : c.events) {
      if (e.kind == 'd') g.fingerDown(e.id, e.x, e.y, e.ms);
      if (e.kind == 'm') g.fingerMove(e.id, e.x, e.y, e.ms);
      if (e.kind == 'u') g.fingerUp(e.id, e.x, e.y, e.ms);
    }
    EXPECT_EQ(r.lines, c.reports) << c.name;
  }
}

}  // namespace
}  // namespace zantho::launcher
