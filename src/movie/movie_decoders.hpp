// The decoders a movie needs from the platform, handed in by the host: MPEG
// audio frames inside MPEG movies, and the MP4 reader and H.264 decoder of MP4
// movies. The MPEG video, ASF, WMV and WMA decoders are our own and need
// nothing here.
#pragma once

#include <functional>
#include <memory>

#include "movie/h264_video.hpp"
#include "mpeg/mpa.hpp"

namespace zantho {

struct MovieDecoders {
  mpeg2::MpegAudioBackendFactory mpeg_audio;
  // The H.264 track of an MP4 file read through the game file system (len 0:
  // not known).
  std::function<Result<std::unique_ptr<Mp4H264Source>>(std::unique_ptr<ReadSeek> file, uint64_t len)> open_mp4;
  std::function<Result<std::unique_ptr<H264Decoder>>(const h264::AvcConfig& config)> create_h264_decoder;
};

}  // namespace zantho
