// The game's file system as the audio code sees it: sound paths open as
// streams of the world's Vfs (packs, loose files and overrides alike).
#pragma once

#include "files/vfs.hpp"
#include "audio/audio_vfs.hpp"

namespace zantho {

class VfsAudioFiles final : public AudioVfs {
 public:
  explicit VfsAudioFiles(const Vfs& vfs) : vfs_(vfs) {}
  Result<OpenedStream> open_stream_with_len(std::string_view path) const override;

 private:
  const Vfs& vfs_;
};

}  // namespace zantho
