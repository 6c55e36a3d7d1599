/*
 * Implements the byte-image cursor: reads and seeks move one position over the shared bytes.
 */
#include "audio/media_source.hpp"

#include <algorithm>
#include <cstring>

namespace zantho {

Result<size_t> BytesMediaSource::read(std::span<uint8_t> buf) {
  const auto& b = *bytes_;
  // At or past the end, a read returns 0 bytes.
  if (pos_ >= b.size()) return size_t{0};
  size_t n = std::min(buf.size(), size_t(b.size() - pos_));
  std::memcpy(buf.data(), b.data() + pos_, n);
  pos_ += n;
  return n;
}

Result<uint64_t> BytesMediaSource::seek(SeekFrom from, int64_t offset) {
  int64_t base = from == SeekFrom::Start ? 0 : from == SeekFrom::End ? int64_t(bytes_->size()) : int64_t(pos_);
  if (from == SeekFrom::Start) {
    pos_ = uint64_t(offset);
    return pos_;
  }
  int64_t target = base + offset;
  // From End or Current, a target below 0 fails, while a target beyond the end is kept. Example:
  // with 100 bytes at position 40, Current -50 gives -10 and fails.
  if (target < 0) return Error(ZanthoError::InvalidArgument, "seek before the start of the byte image");
  pos_ = uint64_t(target);
  return pos_;
}

}  // namespace zantho
