/*
 * Fails every open with NotFound and names the requested path.
 */
#include "audio/audio_vfs.hpp"

#include <fmt/format.h>

namespace zantho {

Result<OpenedStream> EmptyAudioVfs::open_stream_with_len(std::string_view path) const {
  return Error(ZanthoError::NotFound, fmt::format("file not found: {}", path));
}

}  // namespace zantho
