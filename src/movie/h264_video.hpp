// What an MP4 movie needs of the platform: a reader of the file's H.264 track,
// sample by sample in decoding order, and an H.264 decoder that gives packed
// RGBA pictures. The platform layer implements both; the host hands them in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "h264/avc_config.hpp"
#include "movie/picture_pool.hpp"
#include "storage/read_seek.hpp"

namespace zantho {

// One coded access unit as stored: NAL units, each behind a big-endian length
// of the configuration's NAL length size. Times in microseconds; a time the
// file does not give is none.
struct H264Sample {
  std::vector<uint8_t> data;
  std::optional<int64_t> dts_us;
  std::optional<int64_t> pts_us;
  int64_t duration_us = 0;
  // Before the start of the track's edit (a file cut inside a group of
  // pictures): decoded for the pictures that refer to it, never shown.
  bool discard = false;
};

// One decoded picture: packed RGBA rows of width x 4 bytes, cropped to the
// picture's display size.
struct VideoFrame {
  std::vector<uint8_t> rgba;
  std::optional<int64_t> pts_us;
  uint32_t width = 0;
  uint32_t height = 0;
};

class Mp4H264Source {
 public:
  virtual ~Mp4H264Source() = default;
  // The track's avcC. Its parameter sets may be none (avc3 tracks): the
  // samples then carry them, and check_h264_source finds them.
  virtual const h264::AvcConfig& config() const = 0;
  // Frames per second as the track declares it; 0 when it does not.
  virtual double frame_rate() const = 0;
  // The next sample in decoding order; none after the last.
  virtual Result<std::optional<H264Sample>> next_sample() = 0;
};

// Made from a configuration that check_h264_source gave; parameter sets that
// come later in the samples (an avc3 track repeats them) are taken as they come.
class H264Decoder {
 public:
  virtual ~H264Decoder() = default;
  // A damaged sample is an error; the decoder stays usable for the next one.
  virtual Status push(H264Sample sample) = 0;
  // No more samples: the pictures still held come out through try_receive.
  virtual Status flush() = 0;
  // The next decoded picture, in the order the decoder gives them; every
  // picture is kept until taken.
  virtual Result<std::optional<VideoFrame>> try_receive() = 0;
  // Pictures from now on come out at width x height (scaled in the same pass
  // as the conversion), in buffers from `pool`. A decoder that does not
  // scale keeps giving the display size.
  virtual void set_output(uint32_t width, uint32_t height, std::shared_ptr<PicturePool> pool) {
    (void)width, (void)height, (void)pool;
  }
  // True when pictures already come out in presentation order with rising
  // times, so the caller need not hold converted pictures back to sort them.
  virtual bool gives_presentation_order() const { return false; }
};

}  // namespace zantho
