#include "input/animated_cursor.hpp"

#include <cmath>

namespace zantho::utils::ani {

CursorBundle::CursorBundle(std::vector<CursorFrame> frames, float rate, Clock::time_point now)
    : frames_(std::move(frames)), rate_(rate), last_change_(now) {
  if (frames_.empty()) frames_.emplace_back();
}

size_t CursorBundle::update(Clock::time_point now) {
  if (std::isinf(rate_) && rate_ > 0) return index_;  // never steps
  // A NaN or negative rate counts as 0: a step on every update.
  double seconds = rate_ > 0 ? double(rate_) / 60.0 : 0.0;
  if (std::chrono::duration<double>(now - last_change_).count() >= seconds) {
    index_ = (index_ + 1) % frames_.size();
    last_change_ = now;
  }
  return index_;
}

void CursorBundle::restart(Clock::time_point now) {
  index_ = 0;
  last_change_ = now;
}

}  // namespace zantho::utils::ani
