#include "audio/vfs_audio.hpp"

namespace zantho {

Result<OpenedStream> VfsAudioFiles::open_stream_with_len(std::string_view path) const {
  ZANTHO_TRY(VfsStream opened, vfs_.open_stream_with_len(path));
  OpenedStream out;
  if (opened.len) {
    out.len = *opened.len;
  } else {
    // A source that does not know its size up front: ask the stream itself.
    ZANTHO_TRY(out.len, opened.stream->stream_len());
  }
  out.reader = std::move(opened.stream);
  return out;
}

}  // namespace zantho
