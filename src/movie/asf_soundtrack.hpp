// The WMA or WMA Pro sound of an ASF movie, decoded live by a thread of its
// own into the mixer's live PCM stream (audio stream 8192). It reads the file
// through its own decoder, apart from the pictures.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "files/vfs.hpp"
#include "movie/soundtrack.hpp"

namespace zantho {

// None, after one warning, when the movie has no sound that decodes (no audio
// stream, WMA Voice or another unknown tag, no channels).
std::unique_ptr<Soundtrack> open_asf_soundtrack(const Vfs& files, const std::string& path,
                                                std::shared_ptr<AudioManager> audio);

}  // namespace zantho
