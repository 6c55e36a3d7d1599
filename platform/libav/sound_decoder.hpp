// Sound files decoded through libavformat and libavcodec, recognised by their
// content (no file-name hint), into interleaved stereo 32-bit float at a chosen
// rate. Multichannel sources are mixed down and other rates resampled with
// libswresample's default matrix and filter. libav headers stay inside the .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/sound_decoder.hpp"
#include "base/result.hpp"

namespace zantho::platform {

class LibavSoundDecoder final : public SoundDecoder {
 public:
  // out_rate 0 keeps the source's own rate.
  static Result<std::unique_ptr<LibavSoundDecoder>> open(std::unique_ptr<MediaSource> source, uint32_t out_rate);
  ~LibavSoundDecoder() override;
  LibavSoundDecoder(const LibavSoundDecoder&) = delete;
  LibavSoundDecoder& operator=(const LibavSoundDecoder&) = delete;

  Result<size_t> read(std::span<float> out) override;
  // Opens the file again: what follows equals the sound as first decoded.
  Status rewind() override;
  // At the end the file is opened again with a fresh decoder, so each pass
  // equals the first; the resampler runs on, so the seam has no gap.
  void set_loop(bool loop) override;
  bool can_rewind() const override;
  const SoundInfo& info() const override;

 private:
  struct Impl;
  explicit LibavSoundDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The engine's sound decoders on this platform.
class LibavSoundDecoders final : public SoundDecoderFactory {
 public:
  Result<std::unique_ptr<SoundDecoder>> open(std::unique_ptr<MediaSource> source, uint32_t out_rate) const override;
};

}  // namespace zantho::platform
