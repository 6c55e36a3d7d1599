// The audio side of the host interfaces: the id space of audio streams and a
// shared reader that audio and movie threads read streamed sound through.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "host_api/read_seek.hpp"

namespace zantho {

// Music channel n is n, sound-effect channel n is 4096 + n, the movie soundtrack 8192.
struct AudioStreamId {
  uint32_t value = 0;

  static constexpr AudioStreamId bgm(uint32_t channel) { return AudioStreamId{channel}; }
  static constexpr AudioStreamId se(uint32_t channel) { return AudioStreamId{channel + 4096u}; }
  static constexpr AudioStreamId movie() { return AudioStreamId{8192}; }

  friend constexpr bool operator==(AudioStreamId, AudioStreamId) = default;
  friend constexpr auto operator<=>(AudioStreamId, AudioStreamId) = default;
};

// A reader shared by reference count; every access is serialised by one mutex,
// so a decoding thread and the thread that seeks never interleave.
class AudioByteStream {
 public:
  explicit AudioByteStream(std::unique_ptr<ReadSeek> reader)
      : shared_(std::make_shared<Shared>(std::move(reader))) {}

  // Runs action(ReadSeek&) with the lock held and returns its result.
  template <class F>
  auto with_reader(F&& action) const -> std::invoke_result_t<F, ReadSeek&> {
    std::lock_guard lock(shared_->mutex);
    return std::forward<F>(action)(*shared_->reader);
  }

  Result<size_t> read(std::span<uint8_t> buf) const {
    return with_reader([&](ReadSeek& r) { return r.read(buf); });
  }
  Result<uint64_t> seek(SeekFrom from, int64_t offset) const {
    return with_reader([&](ReadSeek& r) { return r.seek(from, offset); });
  }

 private:
  struct Shared {
    explicit Shared(std::unique_ptr<ReadSeek> r) : reader(std::move(r)) {}
    std::mutex mutex;
    std::unique_ptr<ReadSeek> reader;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace zantho
