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

// Streams without timestamps on every picture: a missing time follows the last
// one by the last interval seen (40 ms until two times are known).
class PtsFiller {
 public:
  int64_t next(std::optional<int64_t> pts_us) {
    if (pts_us) {
      if (last_ && *pts_us > *last_) step_ = *pts_us - *last_;
      last_ = pts_us;
    } else {
      last_ = last_ ? *last_ + step_ : 0;
    }
    return *last_;
  }

 private:
  std::optional<int64_t> last_;
  int64_t step_ = 40000;
};

}  // namespace zantho
