// Pictures on their way from a decoding thread to the player: converted to
// RGBA, stamped with their presentation time, through a small bounded channel.
#pragma once

#include <cstdint>

#include "base/channel.hpp"
#include "movie/movie_source.hpp"

namespace zantho {

struct TimedPicture {
  MoviePicture picture;
  int64_t pts_us = 0;
};

// Two pictures wait at most; the decoding thread blocks while it is full.
using PictureChannel = Channel<TimedPicture>;
constexpr size_t kPictureChannelCapacity = 2;

}  // namespace zantho
