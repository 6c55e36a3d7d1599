/*
 * Turns a sound decoder into a voice feed in two ways. InlineDecoderFeed reads on the caller's
 * thread until the request is filled or the decoder stops. ThreadedDecoderFeed starts a detached
 * thread running decode_loop, which fills a shared ring of stereo frames chunk by chunk while pull
 * empties it under the ring's mutex. The space condition variable wakes the thread when room frees
 * up or when the destructor asks it to stop. The ring is held by shared pointer, so it outlives
 * the feed until the thread exits, and DecodeThreadCounter counts such threads so shutdown can
 * wait for them.
 */
#include "audio/mixer/decoder_feed.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/logger.hpp"

namespace zantho::mixer {

namespace {
constexpr const char* kTarget = "zantho::audio::mixer::decoder_feed";
}

size_t InlineDecoderFeed::pull(std::span<float> out, FeedStatus& status) {
  // Counts are in stereo frames: out holds two floats per frame, and each read result is a frame
  // count, so the next read writes from float got * 2.
  size_t want = out.size() / 2;
  size_t got = 0;
  // Loops because a decoder may return fewer frames than asked. Once done_ is set, later pulls
  // return 0 at once and report the same status again.
  while (!done_ && got < want) {
    auto r = decoder_->read(out.subspan(got * 2));
    if (!r.ok()) {
      ZLOG_WARN(kTarget, "sound decoding stopped: {}", r.error().to_string());
      done_ = true;
      failed_ = true;
    } else if (*r == 0) {
      done_ = true;
    } else {
      got += *r;
    }
  }
  if (done_) status = failed_ ? FeedStatus::Failed : FeedStatus::Ended;
  return got;
}

void DecodeThreadCounter::enter() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void DecodeThreadCounter::leave() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

bool DecodeThreadCounter::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

struct ThreadedDecoderFeed::Ring {
  std::mutex mutex;
  std::condition_variable space;
  std::vector<float> data = std::vector<float>(kBufferFrames * 2);
  size_t read = 0;   // in frames, wrapping at kBufferFrames
  size_t filled = 0;  // frames waiting
  bool stop = false;
  FeedStatus end = FeedStatus::Ok;  // set by the thread when the sound is over
};

namespace {

void decode_loop(std::shared_ptr<ThreadedDecoderFeed::Ring> ring, std::unique_ptr<SoundDecoder> decoder,
                 std::shared_ptr<DecodeThreadCounter> counter) {
  constexpr size_t kCap = ThreadedDecoderFeed::kBufferFrames;
  std::vector<float> chunk(ThreadedDecoderFeed::kChunkFrames * 2);
  FeedStatus end = FeedStatus::Ok;
  while (end == FeedStatus::Ok) {
    {
      std::unique_lock lock(ring->mutex);
      // The thread reads only when a whole chunk fits. With 8192 frames of capacity and 1024 per
      // chunk, it reads while at most 7168 frames wait, so the ring holds at most 8192.
      ring->space.wait(lock, [&] { return ring->stop || kCap - ring->filled >= ThreadedDecoderFeed::kChunkFrames; });
      if (ring->stop) break;
    }
    auto r = decoder->read(chunk);
    size_t got = 0;
    if (!r.ok()) {
      ZLOG_WARN(kTarget, "sound decoding stopped: {}", r.error().to_string());
      end = FeedStatus::Failed;
    } else {
      got = *r;
      if (got == 0) end = FeedStatus::Ended;  // a short read may still be followed by an error
    }
    std::lock_guard lock(ring->mutex);
    // Writes start just past the last waiting frame and wrap at kBufferFrames. The end status is
    // published in the same locked step, so pull never sees an end before the frames that precede
    // it.
    size_t w = (ring->read + ring->filled) % kCap;
    for (size_t i = 0; i < got; ++i) {
      ring->data[2 * w] = chunk[2 * i];
      ring->data[2 * w + 1] = chunk[2 * i + 1];
      w = (w + 1) % kCap;
    }
    ring->filled += got;
    ring->end = end;
  }
  decoder.reset();  // closes the source on this thread, before the counter lets go
  counter->leave();
}

}  // namespace

ThreadedDecoderFeed::ThreadedDecoderFeed(std::unique_ptr<SoundDecoder> decoder,
                                         std::shared_ptr<DecodeThreadCounter> counter)
    : ring_(std::make_shared<Ring>()) {
  counter->enter();
  std::thread(decode_loop, ring_, std::move(decoder), std::move(counter)).detach();
}

ThreadedDecoderFeed::~ThreadedDecoderFeed() {
  {
    std::lock_guard lock(ring_->mutex);
    ring_->stop = true;
  }
  ring_->space.notify_all();
}

size_t ThreadedDecoderFeed::pull(std::span<float> out, FeedStatus& status) {
  constexpr size_t kCap = kBufferFrames;
  size_t want = out.size() / 2;
  size_t n;
  {
    std::lock_guard lock(ring_->mutex);
    n = std::min(want, ring_->filled);
    size_t r = ring_->read;
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = ring_->data[2 * r];
      out[2 * i + 1] = ring_->data[2 * r + 1];
      r = (r + 1) % kCap;
    }
    ring_->read = r;
    ring_->filled -= n;
    status = ring_->filled == 0 ? ring_->end : FeedStatus::Ok;
    if (n < want && ring_->end == FeedStatus::Ok) status = FeedStatus::Ok;
  }
  ring_->space.notify_all();
  return n;
}

}  // namespace zantho::mixer
