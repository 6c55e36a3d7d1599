/*
 * Puts the mixer core behind one mutex in MixerShared, which the mixer, every SoundHandle and the
 * output's render callback share by reference count. Each call takes the lock, converts durations
 * to frames at the mixer's rate and calls the core. Rendering always goes through render_locked,
 * either from the output's thread or from render() when the output is Manual.
 */
#include "audio/mixer/audio_mixer.hpp"

#include "base/logger.hpp"
#include "audio/mixer/decoder_feed.hpp"

namespace zantho::mixer {

namespace {
constexpr const char* kTarget = "zantho::audio::mixer::audio_mixer";

void render_locked(MixerShared& shared, std::span<float> out) {
  // Declared outside the locked block so that finished feeds are destroyed only after the lock is
  // released.
  std::vector<std::unique_ptr<VoiceFeed>> finished;
  {
    std::lock_guard lock(shared.mutex);
    shared.core.render(out);
    finished = shared.core.take_finished();
  }
  // Feeds are released outside the lock; a threaded feed only flags its thread.
}
}  // namespace

uint64_t frames_for(std::chrono::nanoseconds d, uint32_t rate) {
  if (d.count() <= 0) return 0;
  // Whole seconds apart from the rest, so no product overflows 64 bits.
  auto ns = uint64_t(d.count());
  // Rounds to the nearest frame. Example at 48000 Hz: 1.5 s gives 48000 + 24000 = 72000 frames,
  // and 20 µs gives (20000*48000 + 500000000) / 1000000000 = 1 frame.
  return (ns / 1000000000u) * rate + ((ns % 1000000000u) * rate + 500000000u) / 1000000000u;
}

void SoundHandle::set_volume(double db, std::chrono::nanoseconds tween) {
  std::lock_guard lock(shared_->mutex);
  shared_->core.set_volume(id_, db, frames_for(tween, shared_->core.sample_rate()));
}

void SoundHandle::set_panning(double pan, std::chrono::nanoseconds tween) {
  std::lock_guard lock(shared_->mutex);
  shared_->core.set_pan(id_, pan, frames_for(tween, shared_->core.sample_rate()));
}

void SoundHandle::stop(std::chrono::nanoseconds fade) {
  std::lock_guard lock(shared_->mutex);
  shared_->core.stop(id_, frames_for(fade, shared_->core.sample_rate()));
}

PlaybackState SoundHandle::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->core.state(id_);
}

AudioMixer::AudioMixer(const MixerSettings& settings)
    : settings_(settings),
      shared_(std::make_shared<MixerShared>(settings.sample_rate, settings.voice_capacity)),
      decode_threads_(std::make_shared<DecodeThreadCounter>()) {
  if (settings_.output != MixerSettings::Output::Device) return;
  // The callback holds its own reference to the shared state, so that state stays valid for as
  // long as the output can call it.
  auto shared = shared_;
  RenderFn render = [shared](std::span<float> out) { render_locked(*shared, out); };
  auto device = settings_.device ? settings_.device->open(settings_.sample_rate, render)
                                 : Result<std::unique_ptr<AudioOutput>>(Error("the host gave no sound device"));
  if (device.ok()) {
    output_ = std::move(device).value();
    device_open_ = true;
  } else {
    ZLOG_WARN(kTarget, "sound is off: no audio device ({})", device.error().to_string());
    output_ = make_silent_output(settings_.sample_rate, render);
  }
}

AudioMixer::~AudioMixer() {
  output_.reset();  // no render call runs past this point
  // Dropping the core (once the last handle is gone) releases every feed; their
  // threads wind down on their own. Stop the voices now so none keeps decoding.
  {
    std::lock_guard lock(shared_->mutex);
    shared_->core.stop_all();
    auto finished = shared_->core.take_finished();
  }
  // Waits at most two seconds for decoding threads to finish. A thread that is still blocked only
  // causes a warning.
  if (!decode_threads_->wait_idle(std::chrono::seconds(2)))
    ZLOG_WARN(kTarget, "a sound decoding thread is still blocked on its source at shutdown");
}

Result<SoundHandle> AudioMixer::play(std::unique_ptr<SoundDecoder> decoder, const SoundSettings& settings) {
  // Looping is set on the decoder before it is wrapped, because the feed owns the decoder
  // afterwards.
  decoder->set_loop(settings.loop);
  std::unique_ptr<VoiceFeed> feed;
  if (settings_.decode_on_threads)
    feed = std::make_unique<ThreadedDecoderFeed>(std::move(decoder), decode_threads_);
  else
    feed = std::make_unique<InlineDecoderFeed>(std::move(decoder));
  // The fade-in is converted to frames at the mixer's rate, like every other duration here.
  VoiceSettings vs{settings.volume_db, settings.pan, frames_for(settings.fade_in)};
  std::lock_guard lock(shared_->mutex);
  // If the core refuses the voice, its error is returned and the feed is dropped.
  ZANTHO_TRY(VoiceId id, shared_->core.add(std::move(feed), vs));
  return SoundHandle(shared_, id);
}

void AudioMixer::set_main_volume(double db, std::chrono::nanoseconds tween) {
  std::lock_guard lock(shared_->mutex);
  shared_->core.set_main_volume(db, frames_for(tween));
}

void AudioMixer::render(std::span<float> out) { render_locked(*shared_, out); }

uint64_t AudioMixer::frames_for(std::chrono::nanoseconds d) const { return mixer::frames_for(d, settings_.sample_rate); }

}  // namespace zantho::mixer
