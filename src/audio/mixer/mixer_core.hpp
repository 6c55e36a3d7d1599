// The mixing core: a pure render function over a set of voices. No threads and
// no device: the output layer (or a test, or the headless recorder) calls
// render() for each block, and every parameter change takes effect at the next
// sample frame rendered.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "audio/mixer/tween.hpp"
#include "audio/mixer/voice_feed.hpp"

namespace zantho::mixer {

enum class PlaybackState { Playing, Pausing, Paused, WaitingToResume, Resuming, Stopping, Stopped };

using VoiceId = uint64_t;

struct VoiceSettings {
  double volume_db = 0;
  double pan = 0;               // -1 left .. +1 right
  uint64_t fade_in_frames = 0;  // fades in from silence when non-zero
};

class MixerCore {
 public:
  static constexpr size_t kDefaultCapacity = 512;

  explicit MixerCore(uint32_t sample_rate, size_t capacity = kDefaultCapacity);

  uint32_t sample_rate() const { return rate_; }
  Result<VoiceId> add(std::unique_ptr<VoiceFeed> feed, const VoiceSettings& settings);
  void set_volume(VoiceId id, double db, uint64_t frames);
  void set_pan(VoiceId id, double pan, uint64_t frames);
  // Fades out over the frames and then ends the voice; zero ends it at once.
  void stop(VoiceId id, uint64_t frames);
  // Stopped for an unknown (ended and removed) voice.
  PlaybackState state(VoiceId id) const;
  void set_main_volume(double db, uint64_t frames);
  // Ends every voice at once (shutdown).
  void stop_all();
  size_t active_voices() const { return voices_.size(); }

  // Mixes the next out.size() / 2 stereo frames into out (overwriting it).
  void render(std::span<float> out);

  // The feeds of voices that ended, to be released outside the render path.
  std::vector<std::unique_ptr<VoiceFeed>> take_finished();

 private:
  struct Voice {
    VoiceId id;
    std::unique_ptr<VoiceFeed> feed;
    Tween volume_db;
    Tween fade_db;
    Tween pan;
    PlaybackState state = PlaybackState::Playing;
    bool ended = false;
    bool started = false;  // has delivered samples
    // The steady-state gains, computed once while no tween moves.
    bool gains_valid = false;
    float gain_l = 0;
    float gain_r = 0;
  };
  Voice* find(VoiceId id);
  const Voice* find(VoiceId id) const;
  // A voice's block pulled and waiting to be added with constant gains.
  struct Held {
    const float* samples = nullptr;
    size_t count = 0;  // floats
    float gain_l = 0, gain_r = 0;
  };
  // Pulls a voice's block; a block with constant gains is added together with
  // the next such block (one pass over the output for two voices), anything else
  // at once, after the held block, so every sample sums in voice order.
  void mix_voice(Voice& v, std::span<float> out, size_t frames, Held& held);
  static void add_held(float* out, const Held& a, const Held* b);

  uint32_t rate_;
  size_t capacity_;
  VoiceId next_id_ = 1;
  std::vector<Voice> voices_;
  std::vector<std::unique_ptr<VoiceFeed>> finished_;
  std::vector<float> scratch_;
  std::vector<float> scratch2_;
  Tween main_db_{0.0};
};

// Stereo gains of the balance pan law: the centre leaves both sides unchanged,
// and moving to one side attenuates the other linearly.
inline void pan_gains(double pan, double& left, double& right) {
  left = pan > 0 ? 1.0 - pan : 1.0;
  right = pan < 0 ? 1.0 + pan : 1.0;
}

}  // namespace zantho::mixer
