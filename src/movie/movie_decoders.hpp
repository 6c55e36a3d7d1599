// The decoders a movie needs from the platform, handed in by the host: MPEG
// audio frames inside MPEG movies. The MPEG video, ASF, WMV and WMA decoders
// are our own and need nothing here.
#pragma once

#include "mpeg/mpa.hpp"

namespace zantho {

struct MovieDecoders {
  mpeg2::MpegAudioBackendFactory mpeg_audio;
};

}  // namespace zantho
