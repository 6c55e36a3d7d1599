// Decodes a sound file, recognised by its content (no file-name hint), into
// interleaved stereo 32-bit float at a chosen rate. Multichannel sources are
// mixed down and other rates resampled with libswresample's default matrix and
// filter. libav headers stay inside the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "utils/result.hpp"
#include "zantho_audio/media_source.hpp"

namespace zantho::platform {

struct SoundInfo {
  std::string format;  // demuxer name, e.g. "wav", "ogg"
  std::string codec;   // decoder name, e.g. "pcm_s16le", "vorbis"
  uint32_t source_rate = 0;
  uint32_t source_channels = 0;
  uint32_t output_rate = 0;
};

class SoundDecoder {
 public:
  // out_rate 0 keeps the source's own rate.
  static Result<std::unique_ptr<SoundDecoder>> open(std::unique_ptr<MediaSource> source, uint32_t out_rate);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Fills up to out.size() / 2 stereo frames and returns how many; 0 at the end.
  // A read or decode failure is an error; the decoder is unusable afterwards.
  Result<size_t> read(std::span<float> out);
  // Goes back to the first sample. Fails on a source that cannot seek.
  Status rewind();
  // Loops the whole sound: at the end the decoder goes back to the start without
  // flushing the resampler, so the seam has no gap. Ignored on a source that cannot seek.
  void set_loop(bool loop);
  bool can_rewind() const;
  const SoundInfo& info() const;

 private:
  struct Impl;
  explicit SoundDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zantho::platform
