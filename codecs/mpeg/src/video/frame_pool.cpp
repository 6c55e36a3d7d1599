/*
 * Recycles decoded frames. acquire takes a spare under the mutex and throws away spares of another
 * size or chroma format. If none fits, it allocates a new frame, then resets or reshapes it. The
 * returned shared_ptr's deleter hands the frame back through a weak pointer, so a frame released
 * after the pool is gone is simply deleted.
 */
#include "mpeg/video/frame_pool.hpp"

namespace zantho::mpeg2 {

std::shared_ptr<Frame> FramePool::acquire(uint32_t width, uint32_t height, uint8_t chroma_index, bool cleared) {
  std::unique_ptr<Frame> frame;
  {
    std::lock_guard lock(mutex_);
    // Each spare whose geometry differs is destroyed and the search goes on, so one call can empty
    // the whole spare list.
    while (!spare_.empty() && !frame) {
      frame = std::move(spare_.back());
      spare_.pop_back();
      // Pictures of an earlier size are of no further use.
      if (frame->width != width || frame->height != height || frame->chroma_index != chroma_index)
        frame.reset();
    }
  }
  if (!frame) frame = std::make_unique<Frame>();
  if (cleared)
    frame->reset(width, height, chroma_index);
  else
    frame->reshape(width, height, chroma_index);
  // weak_from_this is empty unless the pool is owned by a shared_ptr. In that case released frames
  // are deleted instead of returned.
  std::weak_ptr<FramePool> pool = weak_from_this();
  return std::shared_ptr<Frame>(frame.release(), [pool](Frame* f) {
    std::unique_ptr<Frame> owned(f);
    // When the pool no longer exists, `owned` deletes the frame at the end of the deleter.
    if (auto p = pool.lock()) p->give_back(std::move(owned));
  });
}

size_t FramePool::spare_count() {
  std::lock_guard lock(mutex_);
  return spare_.size();
}

void FramePool::give_back(std::unique_ptr<Frame> frame) {
  std::lock_guard lock(mutex_);
  // Once kMaxSpare frames are held, the returned frame is destroyed when `frame` goes out of
  // scope.
  if (spare_.size() < kMaxSpare) spare_.push_back(std::move(frame));
}

}  // namespace zantho::mpeg2
