#include "movie/channel_playback.hpp"

#include <algorithm>
#include <cstdint>

namespace zantho {

ChannelPlayback::ChannelPlayback(std::shared_ptr<PictureChannel> channel, std::shared_ptr<std::atomic<bool>> stop_flag,
                                 std::thread decoder, std::unique_ptr<Soundtrack> soundtrack, bool wait_for_pictures,
                                 std::shared_ptr<PicturePool> pool)
    : channel_(std::move(channel)),
      stop_flag_(std::move(stop_flag)),
      decoder_(std::move(decoder)),
      soundtrack_(std::move(soundtrack)),
      wait_(wait_for_pictures),
      pool_(std::move(pool)) {}

ChannelPlayback::~ChannelPlayback() { stop(); }

void ChannelPlayback::refill() {
  while (queue_.size() < kLocalQueue) {
    auto p = channel_->try_recv();
    if (!p) return;
    queue_.push_back(std::move(*p));
  }
}

bool ChannelPlayback::receive_blocking() {
  auto p = channel_->recv();
  if (!p) return false;
  queue_.push_back(std::move(*p));
  return true;
}

Result<std::optional<MoviePicture>> ChannelPlayback::next_frame(std::chrono::microseconds elapsed) {
  refill();
  if (!clock_us_) {
    if (queue_.empty() && wait_) receive_blocking();
    if (queue_.empty()) return std::optional<MoviePicture>();
    // The first picture is due at once; the sound starts with it.
    clock_us_ = queue_.front().pts_us;
    if (soundtrack_) soundtrack_->start();
  } else {
    int64_t step = elapsed.count();
    *clock_us_ = step > 0 && *clock_us_ > INT64_MAX - step ? INT64_MAX : *clock_us_ + std::max<int64_t>(step, 0);
  }
  const int64_t clock = *clock_us_;
  if (wait_) {
    // Bring in every picture up to the first one that is not yet due.
    while (queue_.empty() || queue_.back().pts_us <= clock) {
      if (!receive_blocking()) break;
      while (queue_.size() > kLocalQueue && queue_[1].pts_us <= clock) {
        recycle(std::move(queue_.front().picture.rgba));
        queue_.pop_front();
      }
    }
  }
  std::optional<TimedPicture> due;
  while (!queue_.empty() && queue_.front().pts_us <= clock) {
    if (due) recycle(std::move(due->picture.rgba));  // it was late
    due = std::move(queue_.front());
    queue_.pop_front();
  }
  if (due && last_shown_ && *last_shown_ == due->pts_us) recycle(std::move(due->picture.rgba));
  if (!due || (last_shown_ && *last_shown_ == due->pts_us)) return std::optional<MoviePicture>();
  if (last_shown_ && due->pts_us > *last_shown_) interval_us_ = due->pts_us - *last_shown_;
  last_shown_ = due->pts_us;
  return std::optional<MoviePicture>(std::move(due->picture));
}

Result<bool> ChannelPlayback::is_finished() {
  if (!queue_.empty()) return false;
  // The last picture stays on screen for its own time before the movie ends.
  if (last_shown_ && clock_us_ && *clock_us_ - *last_shown_ < interval_us_) return false;
  // Closed before the look: nothing can arrive after an empty answer.
  const bool closed = channel_->closed();
  if (auto p = channel_->try_recv()) {
    queue_.push_back(std::move(*p));
    return false;
  }
  if (!closed) return false;
  // Sound that outlasts the pictures plays out under the last one.
  return !soundtrack_ || !soundtrack_->is_playing();
}

void ChannelPlayback::recycle(std::vector<uint8_t> rgba) {
  if (pool_) pool_->give(std::move(rgba));
}

void ChannelPlayback::stop() {
  stop_flag_->store(true);
  channel_->close();  // releases a decoding thread blocked on a full channel
  if (decoder_.joinable()) decoder_.join();
  if (soundtrack_) soundtrack_->stop();
  queue_.clear();
}

}  // namespace zantho
