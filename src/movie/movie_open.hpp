// Opening a movie: the game path is checked and looked up like every game file
// (loose files case-insensitively, then the packs) and read through the file
// system's streams, so a packed movie plays without being copied out. The
// decoding path follows the file's extension.
#pragma once

#include <memory>
#include <string_view>

#include "movie/mpeg_playback.hpp"

namespace zantho {

enum class MovieKind { Asf, Mpeg, Mp4 };

// By the lower-cased extension: wmv and asf are ASF; mpg, mpeg, m2v, vob, dat,
// ts and ps are MPEG; anything else (or none) is MP4.
MovieKind movie_kind_of(std::string_view path);

// wants_audio without an AudioManager logs a warning and opens the movie silent.
Result<std::unique_ptr<MovieSource>> open_movie(MovieOpenOptions options, bool wants_audio);

}  // namespace zantho
