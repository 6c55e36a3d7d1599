/*
 * Drives ZanthoPlayerViewController against a FakeEngine that records each engine call as a line,
 * so each controller test ends by comparing the whole list with the expected order. Layout sizes,
 * display-link times, input and appearance events go in, and create, resize, step, input and
 * destroy calls and a counted exit callback come out. A timing test pins the
 * seconds-to-milliseconds and points-to-pixels conversions.
 */
#include "player_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zantho::launcher {
namespace {

// Records every engine call as a line.
class FakeEngine : public PlayerEngine {
 public:
  std::vector<std::string> calls;
  bool failCreate = false;
  uint32_t stepResult = 0;
  // Its address is the handle create returns, so a successful create yields a non-null handle.
  int handleStorage = 0;

  Result<void*> create(uint32_t w, uint32_t h, const std::string& root, const std::string& nls, double scale) override {
    calls.push_back("create " + std::to_string(w) + "x" + std::to_string(h) + " " + root + " " + nls + " " +
                    std::to_string(scale).substr(0, 3));
    if (failCreate) return Error("no script (.hcb or .bch) in " + root);
    return static_cast<void*>(&handleStorage);
  }
  void destroy(void*) override { calls.push_back("destroy"); }
  uint32_t step(void*, uint32_t ms) override {
    calls.push_back("step " + std::to_string(ms));
    return stepResult;
  }
  void resize(void*, uint32_t w, uint32_t h) override {
    calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  void setTextHidpi(void*, int32_t on) override { calls.push_back("hidpi " + std::to_string(on)); }
  void touch(void*, int32_t phase, double, double) override { calls.push_back("touch " + std::to_string(phase)); }
  void mouseButton(void*, int32_t b, int32_t phase, double, double) override {
    calls.push_back("button " + std::to_string(b) + " " + std::to_string(phase));
  }
  void mouseWheel(void*, int32_t d, double, double) override { calls.push_back("wheel " + std::to_string(d)); }
  void key(void*, int32_t k) override { calls.push_back("key " + std::to_string(k)); }
};

using Calls = std::vector<std::string>;

TEST(PlayerTiming, ElapsedMillisecondsAndPixels) {
  const struct {
    double seconds;
    uint32_t ms;
  } times[] = {{1.0 / 60, 17}, {0.0166, 17}, {0.5, 200}, {0.2, 200}, {0.0, 0}, {-1.0, 0},
               {0.0005, 1},    {0.00049, 0}, {0.0125, 13}, {NAN, 0}};
  // Per the table: the nearest millisecond with halves up (0.0125 s gives 13), at most 200, and 0
  // for zero, negative or NaN.
  for (const auto& t : times) EXPECT_EQ(elapsedMilliseconds(t.seconds), t.ms) << t.seconds;
  const struct {
    double points, scale;
    uint32_t px;
  } sizes[] = {{390.5, 3, 1172}, {0.2, 2, 1}, {0.25, 2, 1}, {0.75, 2, 2}, {1280, 1, 1280}, {100.25, 2, 201}, {1e12, 1e12, 4294967295u}};
  // Points times scale are rounded with halves up (390.5 at 3 is 1171.5, so 1172). Under half a
  // pixel still gives 1, and overflow saturates at the 32-bit maximum.
  for (const auto& s : sizes) EXPECT_EQ(pixelsFor(s.points, s.scale), s.px) << s.points << "@" << s.scale;
}

TEST(PlayerController, CreatesOnceAtTheFirstNonEmptySizeAndResizesOnlyOnChange) {
  FakeEngine engine;
  int exits = 0;
  {
    ZanthoPlayerViewController c("/g/a", "gbk", false, [&] { ++exits; }, engine);
    c.view().onTouch(0, 1, 1);  // before the engine: dropped
    c.keyPressed(0);
    // Zero width here and negative height next do not create the engine; 640x480 at scale 2 then
    // creates it with 1280x960.
    c.viewDidLayoutSubviews(0, 100, 2);
    c.viewDidLayoutSubviews(100, -1, 2);
    c.viewDidLayoutSubviews(640, 480, 2);
    c.viewDidLayoutSubviews(640, 480, 2);      // unchanged: no call
    // 1280.4 by 960.2 rounds back to 1280x960, so there is no resize; the next line keeps the same
    // pixels with a new scale, also without a call.
    c.viewDidLayoutSubviews(640.2, 480.1, 2);  // same pixels: no call
    c.viewDidLayoutSubviews(1280, 960, 1);     // same pixels, new scale
    c.viewDidLayoutSubviews(800, 600, 1);
    c.setTextHidpiEnabled(true);
    c.view().onTouch(0, 1, 1);
    c.view().onMouseButton(1, 2, 1, 1);
    c.view().onMouseWheel(-2, 1, 1);
    c.keyPressed(1);
  }
  EXPECT_EQ(engine.calls, (Calls{"create 1280x960 /g/a gbk 2.0", "hidpi 0", "resize 1280x960", "resize 800x600",
                                 "hidpi 1", "touch 0", "button 1 2", "wheel -2", "key 1", "destroy"}));
  EXPECT_EQ(exits, 0);
}

TEST(PlayerController, RefreshesStepWithTheElapsedTime) {
  FakeEngine engine;
  int exits = 0;
  ZanthoPlayerViewController c("/g/a", "sjis", true, [&] { ++exits; }, engine);
  c.onDisplayLink(1.0, 1.0 / 60);  // no link and no engine yet
  c.viewDidLayoutSubviews(320, 240, 1);
  c.onDisplayLink(1.0, 1.0 / 60);  // the link has not started
  c.viewDidAppear();
  // A new link's first refresh steps by the display interval (1/60 s, so 17 ms). After that,
  // 0.0166 s gives 17, the repeated time gives 0, and the jump to 11.0 is capped at 200.
  c.onDisplayLink(10.0, 1.0 / 60);  // first refresh: the display's interval
  c.onDisplayLink(10.0166, 1.0 / 60);
  c.onDisplayLink(10.0166, 1.0 / 60);
  c.onDisplayLink(11.0, 1.0 / 60);
  c.viewWillDisappear();
  c.onDisplayLink(12.0, 1.0 / 60);
  c.viewDidAppear();
  c.onDisplayLink(13.0, 0.008);  // a new link starts from its interval again
  engine.stepResult = 1;
  // stepResult 1 makes this 10 ms step signal the end; the next step still runs, but exits is
  // counted only once.
  c.onDisplayLink(13.01, 0.008);
  c.onDisplayLink(13.02, 0.008);  // the end is reported once
  EXPECT_EQ(engine.calls, (Calls{"create 320x240 /g/a sjis 1.0", "hidpi 1", "step 17", "step 17", "step 0",
                                 "step 200", "step 8", "step 10", "step 10"}));
  EXPECT_EQ(exits, 1);
}

TEST(PlayerController, AFailedStartExitsOnceAndSaysWhy) {
  FakeEngine engine;
  engine.failCreate = true;
  int exits = 0;
  {
    ZanthoPlayerViewController c("/g/none", "sjis", true, [&] { ++exits; }, engine);
    c.viewDidLayoutSubviews(320, 240, 1);
    // The failed create is not retried on the same or a new size, and the display link steps
    // nothing.
    c.viewDidLayoutSubviews(320, 240, 1);
    c.viewDidLayoutSubviews(640, 480, 1);
    c.viewDidAppear();
    c.onDisplayLink(1.0, 0.016);
    EXPECT_FALSE(c.hasEngine());
    EXPECT_EQ(c.startFailure(), "no script (.hcb or .bch) in /g/none");
  }
  EXPECT_EQ(engine.calls, (Calls{"create 320x240 /g/none sjis 1.0"}));
  EXPECT_EQ(exits, 1);
}

}  // namespace
}  // namespace zantho::launcher
