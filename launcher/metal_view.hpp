// The player view's input: one finger is the left button and pointer, a two-finger
// tap is a right click, a two-finger vertical pan turns the wheel one step per 40
// points. The view only reports through its three callbacks; the player connects
// them to the engine. Coordinates are view points, origin top left.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace zantho::launcher {

struct TouchPoint {
  int64_t id = 0;
  double x = 0;
  double y = 0;
};

enum class GestureState : uint8_t { possible, began, changed, ended, cancelled, failed };

class ZanthoMetalView {
 public:
  double wheelStepPoints = 40;
  std::function<void(int32_t phase, double x, double y)> onTouch;
  std::function<void(int32_t button, int32_t phase, double x, double y)> onMouseButton;
  std::function<void(int32_t delta, double x, double y)> onMouseWheel;

  // `touches` are the touches this event is about; `allTouches` the number of touches
  // on the screen, when the event knows it.
  void touchesBegan(std::span<const TouchPoint> touches, std::optional<size_t> allTouches);
  void touchesMoved(std::span<const TouchPoint> touches, std::optional<size_t> allTouches);
  void touchesEnded(std::span<const TouchPoint> touches);
  void touchesCancelled(std::span<const TouchPoint> touches);

  // A two-finger tap, acted on once recognised (ended), at the gesture's location.
  void handleTwoFingerTap(GestureState state, double x, double y);
  // A two-finger pan: (dx, dy) is the movement since the previous report (the
  // recogniser starts again from zero after each), (x, y) the gesture's location.
  void handleTwoFingerPan(GestureState state, double dx, double dy, double x, double y);

  bool tracking() const { return activeSingleTouch_.has_value(); }
  double wheelRemainderPoints() const { return wheelRemainderPoints_; }

 private:
  void cancelActiveSingleTouch();
  void report(int32_t phase, const TouchPoint& at) const;
  const TouchPoint* trackedIn(std::span<const TouchPoint> touches) const;

  std::optional<TouchPoint> activeSingleTouch_;  // the one touch tracked, at its latest place
  double wheelRemainderPoints_ = 0;
};

}  // namespace zantho::launcher
