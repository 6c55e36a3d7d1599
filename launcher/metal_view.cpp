/*
 * Turns raw touch and gesture events into the view's callbacks. At most one touch is tracked, in
 * activeSingleTouch_. It is reported with phase 0 when it begins, 1 when it moves, 2 when it ends
 * and 3 when it is cancelled. An extra finger or a two-finger gesture cancels it. Two-finger pans
 * add up vertical movement in wheelRemainderPoints_ and send whole wheel steps, and a two-finger
 * tap becomes a press and release of button 1.
 */
#include "metal_view.hpp"

#include <algorithm>
#include <cmath>

namespace zantho::launcher {

namespace {
size_t activeTouchCount(std::span<const TouchPoint> touches, std::optional<size_t> allTouches) {
  // When the event does not say how many touches are on the screen, the touches it carries are
  // counted instead.
  return allTouches ? *allTouches : touches.size();
}
}  // namespace

void ZanthoMetalView::report(int32_t phase, const TouchPoint& at) const {
  if (onTouch) onTouch(phase, at.x, at.y);
}

const TouchPoint* ZanthoMetalView::trackedIn(std::span<const TouchPoint> touches) const {
  if (!activeSingleTouch_) return nullptr;
  for (const TouchPoint& t : touches)
    if (t.id == activeSingleTouch_->id) return &t;
  return nullptr;
}

void ZanthoMetalView::cancelActiveSingleTouch() {
  if (!activeSingleTouch_) return;
  // The touch is copied and cleared before the report, so tracking() is already false while the
  // callback runs.
  const TouchPoint last = *activeSingleTouch_;
  activeSingleTouch_.reset();
  report(3, last);
}

void ZanthoMetalView::touchesBegan(std::span<const TouchPoint> touches, std::optional<size_t> allTouches) {
  if (touches.empty()) return;
  // A touch starts being tracked only when it is the only one on the screen and no other touch is
  // tracked; a lone new touch that arrives while another is tracked also cancels it.
  if (activeTouchCount(touches, allTouches) == 1 && !activeSingleTouch_) {
    activeSingleTouch_ = touches.front();
    report(0, touches.front());
    return;
  }
  // A second finger ends the single-touch gesture; the new one is not tracked.
  cancelActiveSingleTouch();
}

void ZanthoMetalView::touchesMoved(std::span<const TouchPoint> touches, std::optional<size_t> allTouches) {
  if (!activeSingleTouch_) return;
  const TouchPoint* tracked = trackedIn(touches);
  // The stored place is updated before the count check, so a cancel reports the latest position.
  if (tracked) activeSingleTouch_ = *tracked;
  if (activeTouchCount(touches, allTouches) != 1) {
    cancelActiveSingleTouch();
    return;
  }
  // A move event that does not include the tracked touch reports nothing.
  if (tracked) report(1, *tracked);
}

void ZanthoMetalView::touchesEnded(std::span<const TouchPoint> touches) {
  // End events for touches that are not tracked are ignored.
  if (const TouchPoint* tracked = trackedIn(touches)) {
    const TouchPoint at = *tracked;
    activeSingleTouch_.reset();
    report(2, at);
  }
}

void ZanthoMetalView::touchesCancelled(std::span<const TouchPoint> touches) {
  if (const TouchPoint* tracked = trackedIn(touches)) {
    const TouchPoint at = *tracked;
    activeSingleTouch_.reset();
    report(3, at);
  }
}

void ZanthoMetalView::handleTwoFingerTap(GestureState state, double x, double y) {
  // Only a recognised tap acts: it first ends any single touch with phase 3, then sends phase 0
  // and phase 2 at the same point.
  if (state != GestureState::ended) return;
  cancelActiveSingleTouch();
  if (onMouseButton) onMouseButton(1, 0, x, y);
  if (onMouseButton) onMouseButton(1, 2, x, y);
}

void ZanthoMetalView::handleTwoFingerPan(GestureState state, double dx, double dy, double x, double y) {
  switch (state) {
    case GestureState::began:
      cancelActiveSingleTouch();
      wheelRemainderPoints_ = 0;
      return;
    case GestureState::changed: {
      // !(wheelStepPoints > 0) also rejects NaN, so a zero, negative or NaN step size turns no
      // wheel.
      if (!std::isfinite(dx) || !std::isfinite(dy) || !(wheelStepPoints > 0)) return;
      if (std::abs(dy) < std::abs(dx)) return;  // mostly sideways: not a wheel turn
      wheelRemainderPoints_ += dy;
      // Bounded so that a wild movement cannot overflow the step count.
      const double steps = std::clamp(std::trunc(wheelRemainderPoints_ / wheelStepPoints), -1e6, 1e6);
      if (steps == 0) return;
      wheelRemainderPoints_ -= wheelStepPoints * steps;
      // Fingers moving up turn the wheel forward.
      if (onMouseWheel) onMouseWheel(static_cast<int32_t>(-steps), x, y);
      return;
    }
    case GestureState::ended:
    case GestureState::cancelled:
    case GestureState::failed:
      // Leftover points never carry over into the next gesture.
      wheelRemainderPoints_ = 0;
      return;
    case GestureState::possible:
      return;
  }
}

}  // namespace zantho::launcher
