/*
 * Drives one engine handle through a PlayerEngine. The first usable layout creates the engine, and
 * this is tried only once; later layouts resize it only when the pixel size or the scale changes.
 * While the view is shown, display-link ticks step the engine with the clamped elapsed time. View
 * input reaches the engine through callbacks that check handle_. exitOnce tells the owner, a
 * single time, that the game ended or could not start.
 */
#include "player_controller.hpp"

#include <algorithm>
#include <cmath>

namespace zantho::launcher {

uint32_t elapsedMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  // For example, 0.0166 s gives 17 ms and a 3 s pause gives 200 ms, while NaN and negative values
  // give 0.
  return static_cast<uint32_t>(std::round(std::min(seconds, 0.2) * 1000.0));
}

uint32_t pixelsFor(double points, double scale) {
  const double px = std::round(points * scale);
  // This also catches NaN: 0.2 points at scale 2 rounds to 0 and becomes 1, and NaN also becomes
  // 1.
  if (!(px >= 1)) return 1;
  // Sizes too large for 32 bits are clamped to the largest value.
  return px >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(px);
}

ZanthoPlayerViewController::ZanthoPlayerViewController(std::string gameRoot, std::string nls, bool textHidpiEnabled,
                                                       std::function<void()> onExit, PlayerEngine& engine)
    : gameRoot_(std::move(gameRoot)),
      nls_(std::move(nls)),
      onExit_(std::move(onExit)),
      textHidpiEnabled_(textHidpiEnabled),
      engine_(engine) {
  // Input before the engine exists, or after it is gone, is dropped.
  view_.onTouch = [this](int32_t phase, double x, double y) {
    if (handle_) engine_.touch(handle_, phase, x, y);
  };
  view_.onMouseButton = [this](int32_t button, int32_t phase, double x, double y) {
    if (handle_) engine_.mouseButton(handle_, button, phase, x, y);
  };
  view_.onMouseWheel = [this](int32_t delta, double x, double y) {
    if (handle_) engine_.mouseWheel(handle_, delta, x, y);
  };
}

ZanthoPlayerViewController::~ZanthoPlayerViewController() {
  // Ticks are stopped first, so from here on onDisplayLink returns early.
  stopDisplayLink();
  if (handle_) {
    engine_.destroy(handle_);
    handle_ = nullptr;
  }
}

void ZanthoPlayerViewController::viewDidLayoutSubviews(double widthPoints, double heightPoints, double scale) {
  // Empty or NaN sizes are skipped, so the engine is never created at zero size.
  if (!(widthPoints > 0) || !(heightPoints > 0)) return;
  const uint32_t w = pixelsFor(widthPoints, scale), h = pixelsFor(heightPoints, scale);
  if (handle_) {
    // Repeated layouts with the same pixels and scale do not resize the engine.
    if (w == lastWidthPx_ && h == lastHeightPx_ && scale == lastScale_) return;
    lastWidthPx_ = w;
    lastHeightPx_ = h;
    lastScale_ = scale;
    engine_.resize(handle_, w, h);
    return;
  }
  createEngineIfNeeded(w, h, scale);
  // A failed create closes the player at once; later layouts still reach this line, but exitOnce
  // calls onExit_ only the first time.
  if (!handle_) exitOnce();
}

void ZanthoPlayerViewController::createEngineIfNeeded(uint32_t widthPx, uint32_t heightPx, double scale) {
  // A start that failed is not tried again on every layout.
  if (createTried_) return;
  createTried_ = true;
  auto created = engine_.create(widthPx, heightPx, gameRoot_, nls_, scale);
  // The size is recorded so that a following layout with the same size does not resize right after
  // creation.
  lastWidthPx_ = widthPx;
  lastHeightPx_ = heightPx;
  lastScale_ = scale;
  if (!created) {
    startFailure_ = created.error().to_string();
    return;
  }
  handle_ = *created;
  // A success that returns a null handle still counts as a failure; the text setting is sent right
  // after creation because create does not take it.
  if (handle_) engine_.setTextHidpi(handle_, textHidpiEnabled_ ? 1 : 0);
  else startFailure_ = "the engine did not start";
}

void ZanthoPlayerViewController::startDisplayLink() {
  if (displayLink_) return;
  displayLink_ = true;
  // Clearing the last time stamp makes the first tick after a restart step by the refresh interval
  // rather than by the time spent hidden.
  lastTimestamp_.reset();
}

void ZanthoPlayerViewController::stopDisplayLink() {
  displayLink_ = false;
  lastTimestamp_.reset();
}

void ZanthoPlayerViewController::onDisplayLink(double timestamp, double duration) {
  if (!displayLink_ || !handle_) return;
  // For example, ticks at 10.000 and 10.016 step the engine by 16 ms, and the first tick uses
  // duration instead.
  const double dt = lastTimestamp_ ? timestamp - *lastTimestamp_ : duration;
  lastTimestamp_ = timestamp;
  // A non-zero result from step counts as the end of the game.
  if (engine_.step(handle_, elapsedMilliseconds(dt)) != 0) exitOnce();
}

void ZanthoPlayerViewController::setTextHidpiEnabled(bool enabled) {
  textHidpiEnabled_ = enabled;
  if (handle_) engine_.setTextHidpi(handle_, enabled ? 1 : 0);
}

void ZanthoPlayerViewController::keyPressed(int32_t key) {
  if (handle_) engine_.key(handle_, key);
}

void ZanthoPlayerViewController::exitOnce() {
  if (exitRequested_) return;
  exitRequested_ = true;
  if (onExit_) onExit_();
}

}  // namespace zantho::launcher
