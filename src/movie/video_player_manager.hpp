// The world's movie state: the one movie that plays, shown full size through
// primitive 4095 (a group under the root) and 4094 (the sprite in it that draws
// picture slot 4063), one picture upload per frame at most.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "files/vfs.hpp"
#include "movie/movie_decoders.hpp"
#include "movie/movie_source.hpp"
#include "visual/visual_state.hpp"

namespace zantho {

struct MovieOpenRequest {
  std::string path;  // the game path
  const Vfs& files;
  std::shared_ptr<AudioManager> audio;  // none: no soundtrack
  uint32_t target_width = 0;
  uint32_t target_height = 0;
  bool no_audio = false;
};

inline constexpr int16_t kMovieGroupPrim = 4095;
inline constexpr int16_t kMovieSpritePrim = 4094;

class VideoPlayerManager {
 public:
  explicit VideoPlayerManager(std::shared_ptr<const MovieDecoders> decoders = nullptr)
      : decoders_(std::move(decoders)) {}
  ~VideoPlayerManager();
  VideoPlayerManager(const VideoPlayerManager&) = delete;
  VideoPlayerManager& operator=(const VideoPlayerManager&) = delete;

  void set_decoders(std::shared_ptr<const MovieDecoders> decoders) { decoders_ = std::move(decoders); }
  // Headless runs: a picture that is due is waited for instead of skipped.
  void set_wait_for_pictures(bool wait) { wait_for_pictures_ = wait; }

  // Stops a playing movie, opens the new one and shows its first picture.
  Status start(const MovieOpenRequest& request, MotionManager& motion);
  // One frame: the newest due picture into slot 4063; the movie's end hides it.
  Status tick(MotionManager& motion, std::chrono::microseconds elapsed);
  void stop(MotionManager& motion);

  bool playing() const { return playing_; }
  bool has_audio() const { return has_audio_; }
  bool has_source() const { return source_ != nullptr; }

 private:
  void hide(MotionManager& motion);

  std::unique_ptr<MovieSource> source_;
  bool playing_ = false;
  bool has_audio_ = false;
  std::shared_ptr<const MovieDecoders> decoders_;
  bool wait_for_pictures_ = false;
};

}  // namespace zantho
