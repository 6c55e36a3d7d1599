// MP4 movies on this platform: libavformat reads the file's H.264 track and
// libavcodec decodes it, behind the movie player's Mp4H264Source and
// H264Decoder. libav headers stay inside the .cpp.
#pragma once

#include <memory>

#include "movie/h264_video.hpp"

namespace zantho::platform {

// The first H.264 video track; sound, subtitle, timecode and other tracks
// are passed over. The file's own NAL length size is kept.
Result<std::unique_ptr<Mp4H264Source>> open_mp4_h264_source(std::unique_ptr<ReadSeek> file, uint64_t len);

// One decoding thread (the movie's own), pictures out in presentation order.
Result<std::unique_ptr<H264Decoder>> create_libav_h264_decoder(const h264::AvcConfig& config);

}  // namespace zantho::platform
