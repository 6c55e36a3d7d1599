// A soundtrack fed by a thread of its own into a live PCM stream registered
// as audio stream 8192.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "audio/audio_backend.hpp"
#include "audio/pcm_stream.hpp"
#include "movie/soundtrack.hpp"

namespace zantho {

class LiveSoundtrack final : public Soundtrack {
 public:
  LiveSoundtrack(std::shared_ptr<AudioManager> audio, pcm_stream::PcmWavControl control,
                 std::shared_ptr<std::atomic<bool>> stop_flag, std::thread feeder);
  ~LiveSoundtrack() override;
  LiveSoundtrack(const LiveSoundtrack&) = delete;
  LiveSoundtrack& operator=(const LiveSoundtrack&) = delete;

  void start() override;
  void stop() override;

 private:
  std::shared_ptr<AudioManager> audio_;
  pcm_stream::PcmWavControl control_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::thread feeder_;
  bool stopped_ = false;
};

}  // namespace zantho
