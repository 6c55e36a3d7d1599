// Presentation times for the pictures of an MPEG stream, from their 90 kHz
// time stamps. The stamps are 33 bits and wrap after about 26.5 hours, and a
// stream may jump: files joined end to end start again near 0, a capture
// across a splice leaps ahead. The player's clock only runs forward at the
// pace of the host, so the times it gets follow the stream's own rhythm: a
// stamp that breaks from it by more than a few picture intervals, either way,
// starts a new run one interval after the picture before, and the wrap is
// just another step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zantho {

class MpegPictureTimes {
 public:
  // Beyond this many picture intervals a step is a break, not a gap: frames
  // repeated by pulldown stay well within it.
  static constexpr int64_t kMaxIntervals = 5;

  // The time in microseconds of the next picture in display order, from its
  // stamp (90 kHz, none: one interval after the last) and the stream's picture
  // interval in 90 kHz ticks (0 when not known: the last step seen, 40 ms at
  // first). The first picture keeps its own stamp; times always rise.
  int64_t next(std::optional<int64_t> stamp, int64_t interval) {
    if (interval <= 0) interval = step_;
    if (!last_) {
      ticks_ = stamp ? wrap(*stamp) : 0;
      last_ = ticks_;
    } else {
      const int64_t expected = wrap(*last_ + interval);
      int64_t step = interval;
      if (stamp) {
        // The shortest way round the wrap, forward or back.
        int64_t d = wrap(*stamp - *last_);
        if (d >= kWrap / 2) d -= kWrap;
        if (d > 0 && d <= kMaxIntervals * interval) {
          step = d;
          step_ = std::min(d, kLongestInterval);
        }
      }
      ticks_ += step;
      last_ = stamp ? wrap(*stamp) : expected;
    }
    return ticks_ * 100 / 9;
  }

 private:
  static constexpr int64_t kWrap = int64_t(1) << 33;
  // 23.976 pictures a second, the slowest rate MPEG-1/2 video has.
  static constexpr int64_t kLongestInterval = 3754;
  static int64_t wrap(int64_t t) { return ((t % kWrap) + kWrap) % kWrap; }

  std::optional<int64_t> last_;  // the last stamp, within 33 bits
  int64_t ticks_ = 0;            // the last time given, in 90 kHz ticks
  int64_t step_ = 3600;          // the last step within the rhythm
};

}  // namespace zantho
