// MPEG-1/2 program, transport and elementary streams: pictures decoded on a
// thread of their own, converted and scaled to the target size there; the
// MPEG audio soundtrack decoded live by a second thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "files/vfs.hpp"
#include "movie/movie_decoders.hpp"
#include "movie/movie_source.hpp"

namespace zantho {

struct MovieOpenOptions {
  const Vfs* files = nullptr;
  std::string path;  // the game path
  std::shared_ptr<AudioManager> audio;  // none: silent
  uint32_t target_width = 0;
  uint32_t target_height = 0;
  std::shared_ptr<const MovieDecoders> decoders;
  bool wait_for_pictures = false;
};

Result<std::unique_ptr<MovieSource>> open_mpeg_playback(const MovieOpenOptions& options);

}  // namespace zantho
