// The MPEG audio of an MPEG movie, decoded live on its own thread into the
// mixer's live PCM stream (audio stream 8192). Only the audio packets are
// decoded; the opener reads just far enough to learn the rate and channels.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "files/vfs.hpp"
#include "movie/movie_decoders.hpp"
#include "movie/soundtrack.hpp"

namespace zantho {

// None, after one warning, when the movie has no sound that decodes.
std::unique_ptr<Soundtrack> open_mpeg_soundtrack(const Vfs& files, const std::string& path,
                                                 std::shared_ptr<AudioManager> audio,
                                                 std::shared_ptr<const MovieDecoders> decoders);

}  // namespace zantho
