// Voice feeds over a sound decoder: decoded inline on the render call
// (deterministic, for offline and headless mixing) or on a decoding thread of
// its own that keeps a small buffer ahead of the output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/sound_decoder.hpp"
#include "audio/mixer/voice_feed.hpp"

namespace zantho::mixer {

class InlineDecoderFeed final : public VoiceFeed {
 public:
  explicit InlineDecoderFeed(std::unique_ptr<SoundDecoder> decoder) : decoder_(std::move(decoder)) {}
  size_t pull(std::span<float> out, FeedStatus& status) override;

 private:
  std::unique_ptr<SoundDecoder> decoder_;
  bool done_ = false;
  bool failed_ = false;
};

// Counts the decoding threads still running, so the mixer can wait for them
// when it shuts down.
class DecodeThreadCounter {
 public:
  void enter();
  void leave();
  // True when every thread left within the timeout.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

class ThreadedDecoderFeed final : public VoiceFeed {
 public:
  static constexpr size_t kBufferFrames = 8192;
  static constexpr size_t kChunkFrames = 1024;

  ThreadedDecoderFeed(std::unique_ptr<SoundDecoder> decoder, std::shared_ptr<DecodeThreadCounter> counter);
  // Asks the thread to stop; it owns its own state and ends by itself (a read
  // on a live stream may hold it until that stream delivers or closes).
  ~ThreadedDecoderFeed() override;
  size_t pull(std::span<float> out, FeedStatus& status) override;

  struct Ring;

 private:
  std::shared_ptr<Ring> ring_;
};

}  // namespace zantho::mixer
