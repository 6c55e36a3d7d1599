// A readable, seekable byte stream handed out by the virtual file system and
// read by the audio and movie code, possibly on another thread than its maker.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace zantho {

enum class SeekFrom : uint8_t { Start, End, Current };

class ReadSeek {
 public:
  virtual ~ReadSeek() = default;
  // Reads up to buf.size() bytes; 0 at the end of the stream.
  virtual Result<size_t> read(std::span<uint8_t> buf) = 0;
  // Moves the position (offset taken as unsigned for Start); returns the new position.
  virtual Result<uint64_t> seek(SeekFrom from, int64_t offset) = 0;
  virtual Result<uint64_t> stream_len() = 0;

  Result<uint64_t> stream_position() { return seek(SeekFrom::Current, 0); }

  // Fills the whole buffer or fails ("unexpected end of stream").
  Status read_exact(std::span<uint8_t> buf) {
    size_t done = 0;
    while (done < buf.size()) {
      ZANTHO_TRY(size_t n, read(buf.subspan(done)));
      if (n == 0) return Error(ZanthoError::EndOfFile, "unexpected end of stream");
      done += n;
    }
    return ok_status();
  }

  // Reads everything from the current position to the end.
  Result<std::vector<uint8_t>> read_to_end() {
    std::vector<uint8_t> out;
    uint8_t chunk[64 * 1024];
    while (true) {
      ZANTHO_TRY(size_t n, read(std::span<uint8_t>(chunk, sizeof chunk)));
      if (n == 0) break;
      out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }
};

}  // namespace zantho
