// A movie whose pictures come from one decoding thread through a picture
// channel: paced by a clock that starts with the first picture and then runs
// with the host's frame time, with the soundtrack started at that moment. The
// movie ends when both the pictures and the sound have had their time.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "movie/movie_source.hpp"
#include "movie/picture_pool.hpp"
#include "movie/soundtrack.hpp"
#include "movie/timed_picture.hpp"

namespace zantho {

class ChannelPlayback final : public MovieSource {
 public:
  // The thread sends into `channel` and closes it when it ends; it watches
  // `stop_flag`. With wait_for_pictures, a due picture that is still being
  // decoded is waited for (headless runs, whose frames do not follow a wall clock).
  // Buffers of pictures that were shown or passed over go back to `pool`.
  ChannelPlayback(std::shared_ptr<PictureChannel> channel, std::shared_ptr<std::atomic<bool>> stop_flag,
                  std::thread decoder, std::unique_ptr<Soundtrack> soundtrack, bool wait_for_pictures,
                  std::shared_ptr<PicturePool> pool = nullptr);
  ~ChannelPlayback() override;
  ChannelPlayback(const ChannelPlayback&) = delete;
  ChannelPlayback& operator=(const ChannelPlayback&) = delete;

  Result<std::optional<MoviePicture>> next_frame(std::chrono::microseconds elapsed) override;
  Result<bool> is_finished() override;
  void stop() override;
  void recycle(std::vector<uint8_t> rgba) override;

 private:
  static constexpr size_t kLocalQueue = 4;
  void refill();
  bool receive_blocking();

  std::shared_ptr<PictureChannel> channel_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread decoder_;
  std::unique_ptr<Soundtrack> soundtrack_;
  bool wait_ = false;
  std::shared_ptr<PicturePool> pool_;
  std::deque<TimedPicture> queue_;
  std::optional<int64_t> clock_us_;  // set when the first picture is shown
  std::optional<int64_t> last_shown_;
  int64_t interval_us_ = 40000;  // between the last two pictures shown
};

}  // namespace zantho
