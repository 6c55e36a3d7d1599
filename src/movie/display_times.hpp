// Presentation times for pictures that come out of a decoder in display order
// but carry the times of their packets. ASF stamps a stream with B pictures in
// decode order (I 0, P 120, B 160, P 200 ... shown as I, B, P, B), so a
// picture's own time is not when it is due. The times of a few pictures are
// sorted instead; in a reordered stream the leading anchor's stamp is the time
// it was sent, not shown, and is passed over, which spaces the first pictures
// like the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace zantho {

class DisplayTimes {
 public:
  // Pictures held back before the first leaves: enough for two B pictures
  // between anchors.
  static constexpr size_t kWindow = 3;

  // One picture's stamp, in the order the pictures are shown.
  void push(int64_t stamp) {
    if (newest_ && stamp < *newest_) reordered_ = true;
    if (!newest_ || stamp > *newest_) newest_ = stamp;
    stamps_.push(stamp);
    ++pending_;
  }

  // The time of the oldest picture not yet timed, once enough later pictures
  // are known (or, with `ending`, whatever is left). Times always rise.
  std::optional<int64_t> pop(bool ending) {
    if (pending_ == 0 || (!ending && pending_ <= kWindow)) return std::nullopt;
    if (!started_) {
      started_ = true;
      if (reordered_ && stamps_.size() > 1) stamps_.pop();
    }
    int64_t t = last_ ? *last_ + step_ : 0;
    if (!stamps_.empty()) {
      t = stamps_.top();
      stamps_.pop();
    }
    if (last_ && t <= *last_) t = *last_ + step_;
    if (last_) step_ = t - *last_;
    last_ = t;
    --pending_;
    return t;
  }

 private:
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> stamps_;
  size_t pending_ = 0;
  std::optional<int64_t> newest_;
  std::optional<int64_t> last_;
  int64_t step_ = 40000;  // between the last two times given
  bool reordered_ = false;
  bool started_ = false;
};

}  // namespace zantho
