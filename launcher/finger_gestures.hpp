// Turns raw finger events (one per finger: down, move, up) into the player view's
// touch calls and its two gesture recognisers: a two-finger tap, and a pan with
// exactly two fingers. Pure state; the window feeds it SDL's finger events in points.
#pragma once

#include <cstdint>
#include <map>

#include "metal_view.hpp"

namespace zantho::launcher {

class FingerGestures {
 public:
  // Fingers that move further than this from where they landed are not tapping;
  // two fingers whose midpoint moves further than this are panning.
  static constexpr double kSlopPoints = 10;
  // A tap lasts at most this long from the first finger down to the last one up.
  static constexpr uint64_t kTapMaxMs = 500;

  explicit FingerGestures(ZanthoMetalView& view) : view_(view) {}

  void fingerDown(int64_t id, double x, double y, uint64_t ms);
  void fingerMove(int64_t id, double x, double y, uint64_t ms);
  void fingerUp(int64_t id, double x, double y, uint64_t ms);

 private:
  struct Finger {
    double x, y;            // now
    double startX, startY;  // where it landed
  };
  enum class Tap : uint8_t { idle, possible, failed };
  enum class Pan : uint8_t { idle, possible, active, done };

  void centroid(double& x, double& y) const;
  void endPan(GestureState state);

  ZanthoMetalView& view_;
  std::map<int64_t, Finger> down_;
  Tap tap_ = Tap::idle;
  size_t tapMostFingers_ = 0;
  uint64_t tapStartMs_ = 0;
  double tapX_ = 0, tapY_ = 0;  // where the two fingers were last seen together
  Pan pan_ = Pan::idle;
  double panStartX_ = 0, panStartY_ = 0;  // the midpoint when the second finger landed
  double panLastX_ = 0, panLastY_ = 0;    // the midpoint at the previous report
};

}  // namespace zantho::launcher
