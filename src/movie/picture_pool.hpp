// Picture buffers given back once a newer picture has replaced them on screen,
// taken again by the decoding thread: a 1280x720 picture is 3.6 MB, and a fresh
// one per picture costs its page faults and clearing every time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace zantho {

class PicturePool {
 public:
  // A buffer to fill; empty when none is kept.
  std::vector<uint8_t> take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    std::vector<uint8_t> out = std::move(free_.back());
    free_.pop_back();
    return out;
  }
  void give(std::vector<uint8_t> buffer) {
    if (buffer.capacity() == 0) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
  }

 private:
  // What is in flight at most: the channel, the player's queue, the one shown.
  static constexpr size_t kKept = 8;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> free_;
};

}  // namespace zantho
