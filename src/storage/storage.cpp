/*
 * Builds whole-buffer and whole-file reads on the single read_at and len that each ZanthoFile
 * provides.
 */
#include "storage/storage.hpp"

namespace zantho {

Status ZanthoFile::read_exact_at(uint64_t offset, std::span<uint8_t> buf) {
  size_t done = 0;
  while (done < buf.size()) {
    // Refuses an offset whose end would wrap past UINT64_MAX.
    if (offset > UINT64_MAX - done) return Error(ZanthoError::InvalidArgument);
    ZANTHO_TRY(size_t n, read_at(offset + done, buf.subspan(done)));
    if (n == 0) return Error(ZanthoError::EndOfFile);
    done += n;
  }
  return ok_status();
}

Result<std::vector<uint8_t>> ZanthoFile::read_to_vec(uint64_t max_len) {
  ZANTHO_TRY(uint64_t size, len());
  // The limit is checked before the size_t range, so a too-large file reports CapacityExceeded
  // even on 32-bit systems.
  if (size > max_len) return Error(ZanthoError::CapacityExceeded);
  if (size > SIZE_MAX) return Error(ZanthoError::OutOfMemory);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  // A file that shrinks after len fails here with EndOfFile.
  ZANTHO_CHECK(read_exact_at(0, out));
  return out;
}

}  // namespace zantho
