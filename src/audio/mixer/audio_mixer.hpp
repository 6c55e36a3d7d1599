// The game-audio mixer: streaming sounds with volume in decibels, pan, looping,
// fade-in, tweened volume and pan, stop with a fade, and a main volume. It wraps
// the render core with a lock, an output (a device, a silent stand-in, or none
// when the owner renders by hand) and one decoding thread per playing sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "base/result.hpp"
#include "audio/mixer/audio_output.hpp"
#include "audio/mixer/mixer_core.hpp"
#include "audio/sound_decoder.hpp"

namespace zantho::mixer {

class DecodeThreadCounter;

struct MixerSettings {
  enum class Output : uint8_t {
    Device,  // the sound device below; a silent output with a warning when none opens
    Manual,  // no output: the owner calls render(), e.g. offline tests or a headless recording
  };
  Output output = Output::Device;
  // The host's sound device; none plays silently in real time.
  std::shared_ptr<const AudioDevice> device;
  // Off: sounds decode inside render(), so the mix is a pure function of the calls made.
  bool decode_on_threads = true;
  uint32_t sample_rate = 48000;
  size_t voice_capacity = MixerCore::kDefaultCapacity;
};

struct SoundSettings {
  double volume_db = 0;
  double pan = 0;
  bool loop = false;  // the whole sound, start to end
  std::chrono::nanoseconds fade_in{0};
};

struct MixerShared {
  MixerShared(uint32_t rate, size_t capacity) : core(rate, capacity) {}
  std::mutex mutex;
  MixerCore core;
};

class SoundHandle {
 public:
  SoundHandle(std::shared_ptr<MixerShared> shared, VoiceId id) : shared_(std::move(shared)), id_(id) {}
  void set_volume(double db, std::chrono::nanoseconds tween);
  void set_panning(double pan, std::chrono::nanoseconds tween);
  void stop(std::chrono::nanoseconds fade);
  PlaybackState state() const;

 private:
  std::shared_ptr<MixerShared> shared_;
  VoiceId id_;
};

class AudioMixer {
 public:
  explicit AudioMixer(const MixerSettings& settings = {});
  ~AudioMixer();
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  uint32_t sample_rate() const { return settings_.sample_rate; }
  bool has_device() const { return device_open_; }

  // Starts a decoded sound on the main track. The decoder must produce this mixer's rate.
  Result<SoundHandle> play(std::unique_ptr<SoundDecoder> decoder, const SoundSettings& settings);
  void set_main_volume(double db, std::chrono::nanoseconds tween);
  // Mixes the next frames; for the Manual output.
  void render(std::span<float> out);

  uint64_t frames_for(std::chrono::nanoseconds d) const;

 private:
  MixerSettings settings_;
  std::shared_ptr<MixerShared> shared_;
  std::shared_ptr<DecodeThreadCounter> decode_threads_;
  std::unique_ptr<AudioOutput> output_;
  bool device_open_ = false;
};

uint64_t frames_for(std::chrono::nanoseconds d, uint32_t rate);

}  // namespace zantho::mixer
