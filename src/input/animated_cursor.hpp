// Animated cursors: a list of frames shown in turn at a fixed rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zantho::utils::ani {

struct CursorFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t hotspot_x = 0;
  int32_t hotspot_y = 0;
  std::vector<uint8_t> rgba;
};

class CursorBundle {
 public:
  using Clock = std::chrono::steady_clock;

  // rate is in sixtieths of a second per frame. An empty frame list gets one
  // blank frame, so the index always names a frame.
  CursorBundle(std::vector<CursorFrame> frames, float rate, Clock::time_point now = Clock::now());

  // Steps to the next frame when rate / 60 s have passed since the last change;
  // returns the current frame index.
  size_t update(Clock::time_point now = Clock::now());
  // Back to frame 0, the clock starting at now.
  void restart(Clock::time_point now = Clock::now());

  size_t frame_index() const { return index_; }
  const CursorFrame& frame() const { return frames_[index_]; }
  size_t frame_count() const { return frames_.size(); }
  float rate() const { return rate_; }

 private:
  std::vector<CursorFrame> frames_;
  float rate_;
  size_t index_ = 0;
  Clock::time_point last_change_;
};

}  // namespace zantho::utils::ani
