/*
 * Keeps the fingers that are down in down_ by id and passes every event on to the view's touch
 * calls, while tracking a tap state and a pan state beside them. The first finger on an empty map
 * starts a sequence, and the last one up reports a tap if it still holds and resets both.
 */
#include "finger_gestures.hpp"

#include <algorithm>
#include <cmath>

namespace zantho::launcher {

void FingerGestures::centroid(double& x, double& y) const {
  x = y = 0;
  if (down_.empty()) return;
  for (const auto& [id, f] : down_) {
    x += f.x;
    y += f.y;
  }
  x /= static_cast<double>(down_.size());
  y /= static_cast<double>(down_.size());
}

// Only an active pan is reported as over, but either way it becomes done. Since fingerDown starts
// a pan only from idle, no new pan begins until every finger is up.
void FingerGestures::endPan(GestureState state) {
  if (pan_ == Pan::active) {
    double x, y;
    centroid(x, y);
    view_.handleTwoFingerPan(state, 0, 0, x, y);
  }
  pan_ = Pan::done;
}

void FingerGestures::fingerDown(int64_t id, double x, double y, uint64_t ms) {
  if (down_.empty()) {
    tap_ = Tap::possible;
    tapMostFingers_ = 0;
    tapStartMs_ = ms;
    pan_ = Pan::idle;
  }
  down_[id] = Finger{x, y, x, y};
  const size_t count = down_.size();
  tapMostFingers_ = std::max(tapMostFingers_, count);
  if (count > 2) tap_ = Tap::failed;
  if (count == 2) {
    centroid(tapX_, tapY_);
    if (pan_ == Pan::idle) {
      pan_ = Pan::possible;
      centroid(panStartX_, panStartY_);
    }
  } else if (count > 2 && (pan_ == Pan::possible || pan_ == Pan::active)) {
    endPan(GestureState::cancelled);  // a pan takes exactly two fingers
  }
  const TouchPoint touch{id, x, y};
  view_.touchesBegan(std::span(&touch, 1), count);
}

void FingerGestures::fingerMove(int64_t id, double x, double y, uint64_t) {
  auto it = down_.find(id);
  if (it == down_.end()) return;
  it->second.x = x;
  it->second.y = y;
  // The check is strictly beyond kSlopPoints: a finger 6 and 8 points from where it landed is
  // exactly 10 away and still taps.
  if (tap_ == Tap::possible &&
      std::hypot(x - it->second.startX, y - it->second.startY) > kSlopPoints)
    tap_ = Tap::failed;
  const size_t count = down_.size();
  if (count == 2) {
    double cx, cy;
    centroid(cx, cy);
    tapX_ = cx;
    tapY_ = cy;
    // The began report carries no delta; each later changed report carries the midpoint's move
    // since the report before.
    if (pan_ == Pan::possible && std::hypot(cx - panStartX_, cy - panStartY_) > kSlopPoints) {
      pan_ = Pan::active;
      tap_ = Tap::failed;
      view_.handleTwoFingerPan(GestureState::began, 0, 0, cx, cy);
      panLastX_ = cx;
      panLastY_ = cy;
    } else if (pan_ == Pan::active) {
      const double dx = cx - panLastX_, dy = cy - panLastY_;
      panLastX_ = cx;
      panLastY_ = cy;
      view_.handleTwoFingerPan(GestureState::changed, dx, dy, cx, cy);
    }
  }
  const TouchPoint touch{id, x, y};
  view_.touchesMoved(std::span(&touch, 1), count);
}

void FingerGestures::fingerUp(int64_t id, double x, double y, uint64_t ms) {
  auto it = down_.find(id);
  if (it == down_.end()) return;
  it->second.x = x;
  it->second.y = y;
  if (down_.size() == 2 && (pan_ == Pan::possible || pan_ == Pan::active)) endPan(GestureState::ended);
  const TouchPoint touch{id, x, y};
  view_.touchesEnded(std::span(&touch, 1));
  down_.erase(it);
  if (!down_.empty()) return;
  // A tap needs at most exactly two fingers, and the check on ms keeps the unsigned difference
  // from wrapping: down at 1000 and last up at 1500 is a tap, at 1501 it is not.
  if (tap_ == Tap::possible && tapMostFingers_ == 2 && ms >= tapStartMs_ && ms - tapStartMs_ <= kTapMaxMs)
    view_.handleTwoFingerTap(GestureState::ended, tapX_, tapY_);
  tap_ = Tap::idle;
  pan_ = Pan::idle;
}

}  // namespace zantho::launcher
