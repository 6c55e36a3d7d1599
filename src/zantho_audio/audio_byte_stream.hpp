// A shared, mutex-guarded reader used as a live audio source: the producer side
// keeps its own handle while a mixer thread reads through this one.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "host_api/read_seek.hpp"

namespace zantho {

class AudioByteStream {
 public:
  explicit AudioByteStream(std::unique_ptr<ReadSeek> reader)
      : inner_(std::make_shared<Inner>(std::move(reader))) {}

  // Runs one read or seek on the inner reader under the lock and returns its result.
  template <class F>
  auto with_reader(F&& f) const {
    std::lock_guard lock(inner_->mutex);
    return f(*inner_->reader);
  }

  bool same_stream(const AudioByteStream& other) const { return inner_ == other.inner_; }

 private:
  struct Inner {
    explicit Inner(std::unique_ptr<ReadSeek> r) : reader(std::move(r)) {}
    std::mutex mutex;
    std::unique_ptr<ReadSeek> reader;
  };
  std::shared_ptr<Inner> inner_;
};

}  // namespace zantho
