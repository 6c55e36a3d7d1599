// A soundtrack the mixer reads and decodes from the movie file itself, on its
// own decoding thread (an MP4 movie's AAC track): nothing is decoded ahead.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_backend.hpp"
#include "files/vfs.hpp"
#include "movie/soundtrack.hpp"

namespace zantho {

// None, after one warning, when the file has no sound track that decodes.
std::unique_ptr<Soundtrack> open_file_soundtrack(const Vfs& files, const std::string& path,
                                                 std::shared_ptr<AudioManager> audio);

}  // namespace zantho
