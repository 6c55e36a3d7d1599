// Sound decoding as the mixer sees it: a sound file recognised by its content
// (no file-name hint), decoded to interleaved stereo 32-bit float at a chosen
// rate. The host hands in the factory (the platform's decoders).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "audio/media_source.hpp"
#include "base/result.hpp"

namespace zantho {

struct SoundInfo {
  std::string format;  // demuxer name, e.g. "wav", "ogg"
  std::string codec;   // decoder name, e.g. "pcm_s16le", "vorbis"
  uint32_t source_rate = 0;
  uint32_t source_channels = 0;
  uint32_t output_rate = 0;
};

class SoundDecoder {
 public:
  virtual ~SoundDecoder() = default;
  // Fills up to out.size() / 2 stereo frames and returns how many; 0 at the end.
  // A read or decode failure is an error; the decoder is unusable afterwards.
  virtual Result<size_t> read(std::span<float> out) = 0;
  // Goes back to the first sample. Fails on a source that cannot seek.
  virtual Status rewind() = 0;
  // Loops the whole sound: at the end the decoder goes back to the start without
  // a gap at the seam. Ignored on a source that cannot seek.
  virtual void set_loop(bool loop) = 0;
  virtual bool can_rewind() const = 0;
  virtual const SoundInfo& info() const = 0;
};

class SoundDecoderFactory {
 public:
  virtual ~SoundDecoderFactory() = default;
  // out_rate 0 keeps the source's own rate.
  virtual Result<std::unique_ptr<SoundDecoder>> open(std::unique_ptr<MediaSource> source, uint32_t out_rate) const = 0;
};

}  // namespace zantho
