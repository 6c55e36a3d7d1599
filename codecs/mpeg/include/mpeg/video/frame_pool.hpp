// Recycled pictures: a picture that every holder has let go of comes back here,
// and the next picture of the same size reuses its planes instead of paying for
// a fresh allocation (and its page faults) per picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2 {

class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  // Pictures kept for reuse beyond this are freed.
  static constexpr size_t kMaxSpare = 4;

  // A picture as Frame::create makes it. Holders may drop it on any thread;
  // it returns to the pool while the pool lives and is freed otherwise.
  // With `cleared` false a reused picture comes as Frame::reshape leaves it:
  // the caller sets every sample itself.
  std::shared_ptr<Frame> acquire(uint32_t width, uint32_t height, uint8_t chroma_index, bool cleared = true);

  size_t spare_count();

 private:
  void give_back(std::unique_ptr<Frame> frame);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Frame>> spare_;
};

}  // namespace zantho::mpeg2
