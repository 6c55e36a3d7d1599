// A value that moves linearly to a target over a number of sample frames.
#pragma once

#include <cstdint>

namespace zantho::mixer {

class Tween {
 public:
  explicit Tween(double value = 0) : from_(value), to_(value) {}

  double value() const {
    if (elapsed_ >= frames_) return to_;
    return from_ + (to_ - from_) * (double(elapsed_) / double(frames_));
  }
  double target() const { return to_; }
  bool moving() const { return elapsed_ < frames_; }

  // Starts from wherever the value is now; zero frames jumps at once.
  void set(double target, uint64_t frames) {
    from_ = value();
    to_ = target;
    frames_ = frames;
    elapsed_ = 0;
  }
  void advance(uint64_t frames) { elapsed_ = elapsed_ + frames > frames_ ? frames_ : elapsed_ + frames; }

 private:
  double from_;
  double to_;
  uint64_t frames_ = 0;
  uint64_t elapsed_ = 0;
};

}  // namespace zantho::mixer
