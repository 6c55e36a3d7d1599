// MPEG audio (layers I to III) frames decoded by libavcodec, behind the MPEG
// pipeline's audio seam.
#pragma once

#include <memory>

#include "mpeg/mpa.hpp"

namespace zantho::platform {

// A decoder for the layer, or nullptr when libavcodec has none.
std::unique_ptr<mpeg2::MpegAudioBackend> make_mpeg_audio_decoder(mpeg2::MpaLayer layer);

}  // namespace zantho::platform
