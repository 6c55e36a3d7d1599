// A soundtrack fed by a thread of its own into a live PCM stream registered
// as audio stream 8192.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "audio/audio_backend.hpp"
#include "audio/pcm_stream.hpp"
#include "movie/soundtrack.hpp"

namespace zantho {

void warn_movie_audio_refused(const Error& error);

class LiveSoundtrack final : public Soundtrack {
 public:
  LiveSoundtrack(std::shared_ptr<AudioManager> audio, pcm_stream::PcmWavControl control,
                 std::shared_ptr<std::atomic<bool>> stop_flag, std::thread feeder);
  ~LiveSoundtrack() override;
  LiveSoundtrack(const LiveSoundtrack&) = delete;
  LiveSoundtrack& operator=(const LiveSoundtrack&) = delete;

  void start() override;
  void stop() override;
  // The stream ends when its feeder finishes it; the mixer's sound ends once
  // it has read and mixed the last samples queued before that.
  bool is_playing() override;

 private:
  std::shared_ptr<AudioManager> audio_;
  pcm_stream::PcmWavControl control_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread feeder_;
  bool stopped_ = false;
};

// Registers a live PCM stream of the given format as the movie's sound and
// runs feed(writer, stop_flag) on a thread of its own; null, with a warning,
// when the mixer refuses the stream.
template <class Feed>
std::unique_ptr<Soundtrack> start_live_soundtrack(std::shared_ptr<AudioManager> audio, uint32_t sample_rate,
                                                  uint16_t channels, Feed feed) {
  auto [stream, writer] = pcm_stream::PcmWavStream::create(sample_rate, channels);
  pcm_stream::PcmWavControl control = stream->control();
  if (auto loaded = audio->load_pcm_stream(AudioStreamId::kMovie, AudioByteStream(std::move(stream)));
      !loaded.ok()) {
    control.close();
    warn_movie_audio_refused(loaded.error());
    return nullptr;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread feeder(std::move(feed), std::move(writer), stop);
  return std::make_unique<LiveSoundtrack>(std::move(audio), std::move(control), std::move(stop), std::move(feeder));
}

}  // namespace zantho
