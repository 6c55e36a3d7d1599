/*
 * Implements the pack sources and the slice stream. open_pack picks a host-file source, or an
 * in-memory copy when the storage reports Unsupported for opening. Each PackSlice turns its own
 * position into offsets on the shared source. Slices reach the source only through read_at, so
 * their positions stay separate, while the host file serialises those calls under its lock.
 */
#include "files/pack_source.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace zantho {

Result<size_t> HostPackFile::read_at(uint64_t offset, std::span<uint8_t> buf) const {
  std::lock_guard guard(lock_);
  auto n = file_->read_at(offset, buf);
  if (!n) return Error(fmt::format("pack read failed at offset {}: {}", offset, storage_error_text(n.error())));
  return *n;
}

Result<size_t> MemoryPack::read_at(uint64_t offset, std::span<uint8_t> buf) const {
  // Offsets at or past the end read zero bytes rather than failing.
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes_.size() - offset));
  std::memcpy(buf.data(), bytes_.data() + offset, n);
  return n;
}

Result<size_t> PackSlice::read(std::span<uint8_t> buf) {
  if (pos_ >= length_ || buf.empty()) return size_t{0};
  size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), length_ - pos_));
  ZANTHO_TRY(size_t n, source_->read_at(start_ + pos_, buf.first(want)));
  // Taking the minimum keeps pos_ within length_ even if the source reports more bytes than were
  // asked for.
  pos_ += std::min(n, want);
  return std::min(n, want);
}

Result<uint64_t> PackSlice::seek(SeekFrom from, int64_t offset) {
  auto clamp_add = [&](uint64_t base, int64_t d) -> uint64_t {
    if (d < 0) {
      // Negating INT64_MIN would overflow, so its magnitude 2^63 is written out directly.
      uint64_t back = d == INT64_MIN ? uint64_t(1) << 63 : static_cast<uint64_t>(-d);
      return back >= base ? 0 : base - back;
    }
    uint64_t fwd = static_cast<uint64_t>(d);
    // The step is compared against the room left instead of being added, so base + fwd cannot
    // overflow. With length_ 100 and base 30, +80 exceeds the 70 left and gives 100, while -50
    // from base 30 gives 0.
    return fwd >= length_ - std::min(base, length_) ? length_ : base + fwd;
  };
  switch (from) {
    case SeekFrom::Start: pos_ = std::min(static_cast<uint64_t>(offset), length_); break;
    case SeekFrom::End: pos_ = clamp_add(length_, offset); break;
    case SeekFrom::Current: pos_ = clamp_add(std::min(pos_, length_), offset); break;
  }
  return pos_;
}

Result<std::shared_ptr<const PackSource>> open_pack(ZanthoStorage& storage, std::string_view path) {
  auto file = storage.open(path);
  if (file) {
    auto len = (*file)->len();
    if (!len) return Error(len.error().kind().value_or(ZanthoError::Io), fmt::format("open {}: {}", path, storage_error_text(len.error())));
    return std::shared_ptr<const PackSource>(std::make_shared<HostPackFile>(std::move(*file), *len));
  }
  const Error& err = file.error();
  if (err.kind() == ZanthoError::Unsupported) {
    auto bytes = storage.read(path);
    if (!bytes)
      return Error(bytes.error().kind().value_or(ZanthoError::Io),
                   fmt::format("read {}: {}", path, storage_error_text(bytes.error())));
    return std::shared_ptr<const PackSource>(std::make_shared<MemoryPack>(std::move(*bytes)));
  }
  return Error(err.kind().value_or(ZanthoError::Io), fmt::format("open {}: {}", path, storage_error_text(err)));
}

}  // namespace zantho
