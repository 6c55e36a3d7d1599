/*
 * Gives MemoryVfs its way of opening streams. Each lookup copies the stored bytes into a fresh
 * in-memory reader with its own position, so streams opened from the same path never share a
 * cursor.
 */
#include "support/audio_test_util.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zantho::audio_test {

namespace {
class VectorReader final : public ReadSeek {
 public:
  explicit VectorReader(std::vector<uint8_t> b) : bytes_(std::move(b)) {}
  Result<size_t> read(std::span<uint8_t> buf) override {
    // A position past the end, which seek allows, reads 0 bytes rather than indexing outside the
    // vector.
    size_t n = pos_ >= bytes_.size() ? 0 : std::min(buf.size(), size_t(bytes_.size() - pos_));
    std::copy_n(bytes_.begin() + std::ptrdiff_t(pos_), n, buf.begin());
    pos_ += n;
    return n;
  }
  Result<uint64_t> seek(SeekFrom from, int64_t off) override {
    int64_t base = from == SeekFrom::Start ? 0 : from == SeekFrom::End ? int64_t(bytes_.size()) : int64_t(pos_);
    // Only a target before byte 0 is refused; a position past the end is kept, and later reads
    // return 0.
    if (base + off < 0) return Error(ZanthoError::InvalidArgument, "seek before start");
    pos_ = uint64_t(base + off);
    return pos_;
  }
  Result<uint64_t> stream_len() override { return uint64_t(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pos_ = 0;
};
}  // namespace

Result<OpenedStream> MemoryVfs::open_stream_with_len(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return Error(ZanthoError::NotFound, fmt::format("file not found: {}", path));
  // The reported length is the stored vector's size, the same value stream_len returns.
  return OpenedStream{std::make_unique<VectorReader>(it->second), it->second.size()};
}

}  // namespace zantho::audio_test
