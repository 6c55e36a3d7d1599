// The audio side of the host interfaces: the id space of audio streams and a
// shared reader that audio and movie threads read streamed sound through.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "storage/read_seek.hpp"

namespace zantho {

// The id space of audio streams: music channel n is n, sound-effect channel n is
// 4096 + n (u32 wrapping addition), the movie soundtrack 8192.
namespace AudioStreamId {
constexpr uint32_t bgm(uint32_t channel) { return channel; }
constexpr uint32_t se(uint32_t channel) { return channel + 4096u; }
constexpr uint32_t kMovie = 8192;
constexpr uint32_t movie() { return kMovie; }
}  // namespace AudioStreamId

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
  bool same_stream(const AudioByteStream& other) const { return shared_ == other.shared_; }

 private:
  struct Shared {
    explicit Shared(std::unique_ptr<ReadSeek> r) : reader(std::move(r)) {}
    std::mutex mutex;
    std::unique_ptr<ReadSeek> reader;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace zantho
