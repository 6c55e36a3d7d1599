// The one audio interface of the engine. Sounds are addressed by stream id
// (AudioStreamId): a source is loaded under an id, then played, re-parametrised,
// stopped and unloaded by that id.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/result.hpp"
#include "audio/audio_stream.hpp"
#include "audio/audio_vfs.hpp"
#include "audio/sound_source.hpp"

namespace zantho {

// How a stream plays.
struct PlayParams {
  float volume = 1.0f;  // linear amplitude; 1 unchanged, 0 silent
  float pan = 0.0f;     // -1 full left, 0 centre, +1 full right
  bool repeat = false;  // loop the whole sound
};

// Fades and tweens; zero means at once.
using AudioDuration = std::chrono::nanoseconds;

// Script fade times are whole milliseconds 0..300000; anything else means no fade.
inline AudioDuration duration_from_millis(int64_t ms) {
  if (ms < 0 || ms > 300000) return AudioDuration{0};
  return std::chrono::milliseconds(ms);
}

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual Status load(uint32_t id, const SoundSource& source, const AudioVfs& vfs) = 0;
  virtual void unload(uint32_t id) = 0;
  virtual Status play(uint32_t id, const PlayParams& params, AudioDuration fade, const AudioVfs& vfs) = 0;
  virtual void set_params(uint32_t id, const PlayParams& params, AudioDuration tween) = 0;
  virtual void stop(uint32_t id, AudioDuration fade) = 0;
  virtual bool is_playing(uint32_t id) = 0;
  virtual void set_master_volume(float volume) = 0;
  virtual bool supports_pcm_stream() const = 0;
  virtual Status load_pcm_stream(uint32_t id, const AudioByteStream& stream, const AudioVfs& vfs) = 0;
  virtual void tick() = 0;
  virtual void drain_commands() = 0;
};

// The shared owner of the process's one backend (held by the world, both
// players and every movie with sound).
class AudioManager {
 public:
  explicit AudioManager(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
  AudioBackend& backend() { return *backend_; }

  Status load_pcm_stream(uint32_t id, const AudioByteStream& stream) {
    return backend_->load_pcm_stream(id, stream, EmptyAudioVfs{});
  }

 private:
  std::unique_ptr<AudioBackend> backend_;
};

}  // namespace zantho
