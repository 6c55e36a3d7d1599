/*
 * Plays the movie's live PCM stream on the backend as AudioStreamId::kMovie and tears it down.
 * stop raises the feeder's stop flag, closes the stream, joins the feeder thread, then stops and
 * unloads the stream.
 */
#include "movie/live_soundtrack.hpp"

#include "base/logger.hpp"

namespace zantho {

LiveSoundtrack::LiveSoundtrack(std::shared_ptr<AudioManager> audio, pcm_stream::PcmWavControl control,
                               std::shared_ptr<std::atomic<bool>> stop_flag, std::thread feeder)
    : audio_(std::move(audio)), control_(std::move(control)), stop_flag_(std::move(stop_flag)), feeder_(std::move(feeder)) {}

void warn_movie_audio_refused(const Error& error) {
  ZLOG_WARN("zantho::movie::live_soundtrack", "Movie audio could not be played: {}", error.to_string());
}

LiveSoundtrack::~LiveSoundtrack() { stop(); }

void LiveSoundtrack::start() {
  // After stop the stream is unloaded, so starting again does nothing.
  if (stopped_) return;
  auto played = audio_->backend().play(AudioStreamId::kMovie, PlayParams{1.0f, 0.0f, false}, AudioDuration{0},
                                       EmptyAudioVfs{});
  if (!played.ok()) ZLOG_WARN("zantho::movie::live_soundtrack", "Movie audio could not be played: {}", played.error().to_string());
}

bool LiveSoundtrack::is_playing() { return !stopped_ && audio_->backend().is_playing(AudioStreamId::kMovie); }

void LiveSoundtrack::stop() {
  // Both an explicit stop and the destructor call this; only the first call does the work.
  if (stopped_) return;
  stopped_ = true;
  stop_flag_->store(true);
  control_.close();  // a feeder blocked on a full queue returns at once
  // The feeder is finished before the backend stream is stopped and unloaded.
  if (feeder_.joinable()) feeder_.join();
  audio_->backend().stop(AudioStreamId::kMovie, AudioDuration{0});
  audio_->backend().unload(AudioStreamId::kMovie);
}

}  // namespace zantho
