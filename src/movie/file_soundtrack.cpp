/*
 * Plays a movie's sound as a file through the audio backend, on the movie stream id. Opening loads
 * the path into that stream, start plays it, and stop stops it and unloads it. A load that fails
 * gives no soundtrack, after one warning.
 */
#include "movie/file_soundtrack.hpp"

#include "audio/vfs_audio.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

class FileSoundtrack final : public Soundtrack {
 public:
  FileSoundtrack(const Vfs& files, std::shared_ptr<AudioManager> audio) : files_(files), audio_(std::move(audio)) {}
  ~FileSoundtrack() override { stop(); }
  FileSoundtrack(const FileSoundtrack&) = delete;
  FileSoundtrack& operator=(const FileSoundtrack&) = delete;

  void start() override {
    // Once stopped, start does nothing and is_playing reports false. A failed play is only logged.
    if (stopped_) return;
    auto played = audio_->backend().play(AudioStreamId::kMovie, PlayParams{1.0f, 0.0f, false}, AudioDuration{0},
                                         VfsAudioFiles(files_));
    if (!played.ok()) ZLOG_WARN("zantho::movie::file_soundtrack", "Movie audio could not be played: {}", played.error().to_string());
  }
  bool is_playing() override { return !stopped_ && audio_->backend().is_playing(AudioStreamId::kMovie); }
  void stop() override {
    // stopped_ lets stop run only once, so the destructor after an explicit stop does not touch
    // the backend again.
    if (stopped_) return;
    stopped_ = true;
    audio_->backend().stop(AudioStreamId::kMovie, AudioDuration{0});
    audio_->backend().unload(AudioStreamId::kMovie);
  }

 private:
  // Held by reference, so the Vfs must outlive the soundtrack.
  const Vfs& files_;
  std::shared_ptr<AudioManager> audio_;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<Soundtrack> open_file_soundtrack(const Vfs& files, const std::string& path,
                                                 std::shared_ptr<AudioManager> audio) {
  // Loading probes the file for a sound track; the sound plays from the first picture.
  auto loaded = audio->backend().load(AudioStreamId::kMovie, SoundSource::path(path), VfsAudioFiles(files));
  if (!loaded.ok()) {
    ZLOG_WARN("zantho::movie::file_soundtrack", "Movie audio: no decodable audio track: {}: {}", path, loaded.error().to_string());
    return nullptr;
  }
  return std::make_unique<FileSoundtrack>(files, std::move(audio));
}

}  // namespace zantho
