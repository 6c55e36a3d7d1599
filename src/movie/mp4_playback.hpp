// MP4 movies with H.264 video: the platform's reader and decoder run on a
// thread of their own, which puts the pictures in presentation order, crops
// and scales them to the target size; the sound (AAC or whatever the track
// holds) is streamed by the mixer from the same file.
#pragma once

#include <memory>

#include "movie/mpeg_playback.hpp"

namespace zantho {

Result<std::unique_ptr<MovieSource>> open_mp4_playback(const MovieOpenOptions& options);

}  // namespace zantho
