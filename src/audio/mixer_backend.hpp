// The audio backend over our game-audio mixer. Two locks, never held together:
// the mixer's and the stream table's.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "audio/audio_backend.hpp"
#include "audio/mixer/audio_mixer.hpp"
#include "audio/sound_decoder.hpp"

namespace zantho {

class MixerBackend final : public AudioBackend {
 public:
  // Sounds decoded by the host's decoders, mixed on the settings' output.
  explicit MixerBackend(std::shared_ptr<const SoundDecoderFactory> decoders,
                        const mixer::MixerSettings& settings = {});

  Status load(uint32_t id, const SoundSource& source, const AudioVfs& vfs) override;
  void unload(uint32_t id) override;
  Status play(uint32_t id, const PlayParams& params, AudioDuration fade, const AudioVfs& vfs) override;
  void set_params(uint32_t id, const PlayParams& params, AudioDuration tween) override;
  void stop(uint32_t id, AudioDuration fade) override;
  bool is_playing(uint32_t id) override;
  void set_master_volume(float volume) override;
  bool supports_pcm_stream() const override { return true; }
  Status load_pcm_stream(uint32_t id, const AudioByteStream& stream, const AudioVfs& vfs) override;
  void tick() override {}
  void drain_commands() override {}

  // The mixer itself, for rendering by hand with the Manual output.
  mixer::AudioMixer& mixer() { return *mixer_; }

 private:
  struct Channel {
    std::optional<SoundSource> source;
    std::optional<mixer::SoundHandle> handle;
  };

  // Opens the source and its decoder, recognising the format by content.
  Result<std::unique_ptr<SoundDecoder>> streaming_data(const SoundSource& source, const AudioVfs& vfs);

  std::shared_ptr<const SoundDecoderFactory> decoders_;
  std::mutex mixer_mutex_;
  std::unique_ptr<mixer::AudioMixer> mixer_;
  std::mutex table_mutex_;
  std::unordered_map<uint32_t, Channel> table_;
};

}  // namespace zantho
