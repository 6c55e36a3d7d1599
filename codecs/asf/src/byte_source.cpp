/*
 * Supplies the byte sources the ASF reader pulls from: an in-memory buffer and a stdio file, each
 * tracking its own position, plus read_exact built on read. A read that returns 0 bytes means no
 * more data, and read_exact turns that into an end-of-stream error.
 */
#include "asf/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zantho::asf {

Status ByteSource::read_exact(std::span<uint8_t> out) {
  size_t done = 0;
  // Loops because read may deliver fewer bytes than asked for.
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) return n.error();
    // On running out, bytes already copied stay in out and the result is end of stream.
    if (*n == 0) return DecoderError::end_of_stream();
    done += *n;
  }
  return Ok{};
}

Expected<size_t> MemorySource::read(std::span<uint8_t> out) {
  // At or past the end a read returns 0 bytes rather than an error.
  if (pos_ >= bytes_.size()) return size_t{0};
  size_t n = std::min<uint64_t>(out.size(), bytes_.size() - pos_);
  std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

Status MemorySource::seek(uint64_t position) {
  // Any position is accepted, even past the end; later reads then return 0 bytes.
  pos_ = position;
  return Ok{};
}

Expected<std::unique_ptr<FileSource>> FileSource::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return DecoderError::io(path + ": " + std::strerror(errno));
  return std::unique_ptr<FileSource>(new FileSource(f, path));
}

FileSource::~FileSource() { std::fclose(file_); }

Expected<size_t> FileSource::read(std::span<uint8_t> out) {
  size_t n = std::fread(out.data(), 1, out.size(), file_);
  // A short count without the error flag is end of file and comes back as a smaller count.
  if (n < out.size() && std::ferror(file_)) return DecoderError::io(path_ + ": read failed");
  pos_ += n;
  return n;
}

Status FileSource::seek(uint64_t position) {
  // Positions above INT64_MAX are rejected before the conversion to off_t.
  if (position > uint64_t(INT64_MAX) || fseeko(file_, off_t(position), SEEK_SET) != 0)
    return DecoderError::io(path_ + ": seek failed");
  pos_ = position;
  return Ok{};
}

}  // namespace zantho::asf
