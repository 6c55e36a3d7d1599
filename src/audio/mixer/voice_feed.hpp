// Where a voice's samples come from: interleaved stereo frames at the mixer's rate.
#pragma once

#include <cstddef>
#include <span>

namespace zantho::mixer {

enum class FeedStatus {
  Ok,      // more may follow (a short pull means the decoder is behind)
  Ended,   // the sound has no more samples
  Failed,  // the sound broke off; the feed has logged why
};

class VoiceFeed {
 public:
  virtual ~VoiceFeed() = default;
  // Writes up to out.size() / 2 frames; a short count with Ok is an underrun
  // (the rest plays as silence), with Ended or Failed the end of the voice.
  virtual size_t pull(std::span<float> out, FeedStatus& status) = 0;
};

}  // namespace zantho::mixer
