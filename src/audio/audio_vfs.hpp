// The part of the game file system the audio code needs: open a game path as a
// readable, seekable stream with its length. The engine's Vfs provides it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/read_seek.hpp"
#include "base/result.hpp"

namespace zantho {

struct OpenedStream {
  std::unique_ptr<ReadSeek> reader;
  uint64_t len = 0;
};

class AudioVfs {
 public:
  virtual ~AudioVfs() = default;
  virtual Result<OpenedStream> open_stream_with_len(std::string_view path) const = 0;
};

// The file system with nothing in it, for sources that need none.
class EmptyAudioVfs final : public AudioVfs {
 public:
  Result<OpenedStream> open_stream_with_len(std::string_view path) const override;
};

}  // namespace zantho
