/*
 * Maps game audio stream ids to loaded sources and playing sound handles over one AudioMixer. load
 * and load_pcm_stream record a source per id. play copies that source, opens a fresh decoder for
 * it, starts it on the mixer, and stores the new handle in place of any previous one, which it
 * stops. The decoder is opened with no lock held, and the table lock and the mixer lock are taken
 * one after the other.
 */
#include "audio/mixer_backend.hpp"

#include <fmt/format.h>

#include "audio/media_source.hpp"
#include "audio/mixer/decibels.hpp"

namespace zantho {

namespace {
constexpr auto kUnloadFade = std::chrono::milliseconds(10);
constexpr auto kMasterTween = std::chrono::milliseconds(10);
}  // namespace

MixerBackend::MixerBackend(std::shared_ptr<const SoundDecoderFactory> decoders, const mixer::MixerSettings& settings)
    : decoders_(std::move(decoders)), mixer_(std::make_unique<mixer::AudioMixer>(settings)) {}

Result<std::unique_ptr<SoundDecoder>> MixerBackend::streaming_data(const SoundSource& source,
                                                                            const AudioVfs& vfs) {
  if (!decoders_) return Error(ZanthoError::Unsupported, "no sound decoders were handed to the engine");
  uint32_t rate = mixer_->sample_rate();  // fixed at construction; no lock needed
  // A source is one of three kinds, tried in order: a game path read through the VFS, then an
  // in-memory byte image, otherwise a live PCM stream.
  if (const std::string* path = source.game_path()) {
    auto opened = vfs.open_stream_with_len(*path);
    if (!opened.ok()) return std::move(opened).error().context(fmt::format("open audio stream from vfs: {}", *path));
    auto media = std::make_unique<VfsMediaSource>(std::move(opened->reader), opened->len);
    return decoders_->open(std::move(media), rate)
        .context(fmt::format("decode audio from vfs stream: {}", *path));
  }
  if (const SharedBytes* bytes = source.byte_image())
    return decoders_->open(std::make_unique<BytesMediaSource>(*bytes), rate);
  return decoders_->open(std::make_unique<PcmMediaSource>(*source.live_stream()), rate);
}

Status MixerBackend::load(uint32_t id, const SoundSource& source, const AudioVfs& vfs) {
  // Opening a decoder checks that the source can be decoded before it is recorded. On error the
  // call returns and leaves the table untouched.
  ZANTHO_CHECK(streaming_data(source, vfs));  // a probe: the decoder is dropped at once
  std::lock_guard lock(table_mutex_);
  table_[id].source = source;  // a sound already playing keeps playing the old source
  return ok_status();
}

Status MixerBackend::load_pcm_stream(uint32_t id, const AudioByteStream& stream, const AudioVfs&) {
  std::lock_guard lock(table_mutex_);
  table_[id].source = SoundSource::pcm_stream(stream);
  return ok_status();
}

void MixerBackend::unload(uint32_t id) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return;
  if (it->second.handle) {
    // Unloading fades a playing sound out over 10 ms rather than cutting it off.
    it->second.handle->stop(kUnloadFade);
    it->second.handle.reset();
  }
  it->second.source.reset();
}

Status MixerBackend::play(uint32_t id, const PlayParams& params, AudioDuration fade, const AudioVfs& vfs) {
  std::optional<SoundSource> source;
  {
    std::lock_guard lock(table_mutex_);
    auto it = table_.find(id);
    // The source is copied out so the decoder is opened after the table lock is released.
    if (it != table_.end()) source = it->second.source;
  }
  if (!source) return Error(fmt::format("nothing is loaded on audio stream {}", id));
  ZANTHO_TRY(auto decoder, streaming_data(*source, vfs));

  mixer::SoundSettings settings;
  settings.volume_db = mixer::amplitude_to_db(params.volume);
  settings.pan = params.pan;
  settings.loop = params.repeat;
  settings.fade_in = fade;
  std::optional<mixer::SoundHandle> handle;
  {
    std::lock_guard lock(mixer_mutex_);
    auto started = mixer_->play(std::move(decoder), settings);
    if (!started.ok())
      return Error(ZanthoError::Backend, fmt::format("play audio stream {}: {}", id, started.error().to_string()));
    handle = std::move(started).value();
  }
  // The previous handle is stopped only after the new sound has started, with the same fade, so a
  // failed play leaves the old sound running.
  std::lock_guard lock(table_mutex_);
  Channel& ch = table_[id];
  if (ch.handle) ch.handle->stop(fade);  // replaying cross-fades from the old sound
  ch.handle = std::move(handle);
  return ok_status();
}

void MixerBackend::set_params(uint32_t id, const PlayParams& params, AudioDuration tween) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(id);
  if (it == table_.end() || !it->second.handle) return;
  it->second.handle->set_volume(mixer::amplitude_to_db(params.volume), tween);
  it->second.handle->set_panning(params.pan, tween);
}

void MixerBackend::stop(uint32_t id, AudioDuration fade) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(id);
  if (it == table_.end() || !it->second.handle) return;
  it->second.handle->stop(fade);
  // Dropping the handle after stop turns later calls for this id into no-ops until the next play.
  it->second.handle.reset();
}

bool MixerBackend::is_playing(uint32_t id) {
  std::lock_guard lock(table_mutex_);
  auto it = table_.find(id);
  if (it == table_.end() || !it->second.handle) return false;
  // Playing, pausing, resuming and fading out count as playing; paused, waiting to resume and
  // stopped do not.
  switch (it->second.handle->state()) {
    case mixer::PlaybackState::Playing:
    case mixer::PlaybackState::Pausing:
    case mixer::PlaybackState::Resuming:
    case mixer::PlaybackState::Stopping:
      return true;
    default:
      return false;
  }
}

void MixerBackend::set_master_volume(float volume) {
  std::lock_guard lock(mixer_mutex_);
  mixer_->set_main_volume(mixer::amplitude_to_db(volume), kMasterTween);
}

}  // namespace zantho
