// Renders the mix in step with the host's frames into a 16-bit stereo WAV file,
// for headless runs (the player's --audio-out option). The mixer must use the
// Manual output, and should decode inline so the file does not depend on timing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "audio/mixer/audio_mixer.hpp"

namespace zantho {

class WavFileWriter {
 public:
  static Result<std::unique_ptr<WavFileWriter>> create(const std::string& path, uint32_t sample_rate);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Interleaved stereo floats, clamped to -1..1.
  Status write(std::span<const float> stereo);
  // Writes the final sizes into the header and closes the file.
  Status finish();

 private:
  WavFileWriter(std::FILE* file, std::string path, uint32_t rate) : file_(file), path_(std::move(path)), rate_(rate) {}
  std::FILE* file_;  // owned; closed by finish() or the destructor
  std::string path_;
  uint32_t rate_;
  uint64_t data_bytes_ = 0;
  std::vector<uint8_t> scratch_;
};

class FrameAudioRecorder {
 public:
  // Without a writer the mix is rendered and dropped: sounds still advance
  // with the frames.
  FrameAudioRecorder(mixer::AudioMixer& mixer, std::unique_ptr<WavFileWriter> out)
      : mixer_(mixer), out_(std::move(out)) {}

  // Renders one host frame of the given length. Fractions of a sample frame carry
  // over, so N frames of 16 ms give exactly N * 16 ms of sound.
  Status advance_ms(uint32_t ms);
  Status finish() { return out_ ? out_->finish() : ok_status(); }
  // Goes on mixing without writing (after a write error).
  void stop_writing() { out_.reset(); }
  uint64_t frames_written() const { return frames_; }

 private:
  mixer::AudioMixer& mixer_;
  std::unique_ptr<WavFileWriter> out_;
  uint64_t carry_ = 0;  // ms * rate not yet turned into whole frames, in 1/1000 frames
  uint64_t frames_ = 0;
  std::vector<float> buf_;
};

}  // namespace zantho
