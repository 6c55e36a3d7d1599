// A running movie as the player sees it: finished RGBA pictures, pulled once
// per frame, paced by the movie's own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.hpp"

namespace zantho {

struct MoviePicture {
  std::vector<uint8_t> rgba;  // width x height x 4, rows packed
  uint32_t width = 0;
  uint32_t height = 0;
};

class MovieSource {
 public:
  virtual ~MovieSource() = default;
  // Advances the movie's clock by `elapsed` (once it has started) and returns
  // the newest picture now due, if it was not shown already.
  virtual Result<std::optional<MoviePicture>> next_frame(std::chrono::microseconds elapsed) = 0;
  // True once the decoding has ended, every queued picture was taken and the
  // soundtrack has played out.
  virtual Result<bool> is_finished() = 0;
  // Ends the decoding and cuts the soundtrack; the source is dropped after.
  virtual void stop() = 0;
  // A picture's buffer the player no longer needs, for the source to fill again.
  virtual void recycle(std::vector<uint8_t> rgba) { (void)rgba; }
};

}  // namespace zantho
