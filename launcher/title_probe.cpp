#include "title_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text_codec/text_codec.hpp"
#include "text_codec/unicode.hpp"
#include "text_score.hpp"

namespace zantho::launcher {

namespace {

// The header's fixed fields (entry point, two global counts, screen mode) and the
// title length byte, then at most 255 title bytes.
constexpr uint64_t kHeaderFixed = 11;
constexpr uint64_t kTitleMax = 255;

class FileDescriptor {
 public:
  explicit FileDescriptor(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `length` bytes at `offset`; fewer at the end of the file.
std::optional<std::vector<uint8_t>> read_at(int fd, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> out(length);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  out.resize(done);
  return out;
}

// Unicode white space, full-width spaces included, as titles often carry them.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(const std::string& text) {
  std::u32string cps = text_codec::code_points(text);
  size_t begin = 0, end = cps.size();
  while (begin < end && is_space(cps[begin])) ++begin;
  while (end > begin && is_space(cps[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) text_codec::append_utf8(out, cps[i]);
  return out;
}

}  // namespace

std::optional<uint8_t> ScriptBytes::readU8(uint64_t offset) const {
  if (offset < base || offset >= fileLength || offset - base >= bytes.size()) return std::nullopt;
  return bytes[offset - base];
}

std::optional<uint16_t> ScriptBytes::readU16LE(uint64_t offset) const {
  auto lo = readU8(offset), hi = readU8(offset + 1);
  if (!lo || !hi) return std::nullopt;
  return static_cast<uint16_t>(*lo | (*hi << 8));
}

std::optional<uint32_t> ScriptBytes::readU32LE(uint64_t offset) const {
  auto lo = readU16LE(offset), hi = readU16LE(offset + 2);
  if (!lo || !hi) return std::nullopt;
  return static_cast<uint32_t>(*lo) | (static_cast<uint32_t>(*hi) << 16);
}

std::optional<std::vector<uint8_t>> titleBytesOfScript(const std::filesystem::path& script) {
  FileDescriptor file(script);
  if (file.get() < 0) return std::nullopt;
  // The file's length is not asked for: a read that stops short shows where the file ends,
  // and every check below lies within the two reads.
  auto head = read_at(file.get(), 0, 4);
  if (!head || head->size() < 4) return std::nullopt;
  ScriptBytes view;
  view.fileLength = 4;
  view.bytes = std::move(*head);
  const uint32_t h = *view.readU32LE(0);
  auto header = read_at(file.get(), h, kHeaderFixed + kTitleMax);
  if (!header || header->empty()) return std::nullopt;  // the header offset lies outside the file
  view.base = h;
  view.fileLength = h + header->size();  // the end of the file, or beyond what is checked
  view.bytes = std::move(*header);
  if (!view.readU32LE(h) || !view.readU16LE(h + 4) || !view.readU16LE(h + 6) || !view.readU16LE(h + 8))
    return std::nullopt;
  auto length = view.readU8(h + 10);
  if (!length) return std::nullopt;
  const uint64_t first = h + kHeaderFixed, end = first + *length;
  if (end > view.fileLength) return std::nullopt;
  std::vector<uint8_t> title;
  for (uint64_t at = first; at < end; ++at) {
    const uint8_t byte = view.bytes[at - h];
    if (byte == 0) break;
    title.push_back(byte);
  }
  return title;
}

std::optional<std::string> decodeTitleGuess(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  // Shift_JIS first, so a tie keeps it. GBK (code page 936) is decoded with the
  // GB 18030 decoder, as the WHATWG rules have it, so one decoding stands for both.
  std::optional<std::string> best;
  int64_t best_score = 0;
  TextScorer scorer;
  for (Nls nls : {Nls::ShiftJIS, Nls::GBK}) {
    text_codec::Decoded decoded = text_codec::decode(nls, bytes);
    // A decoding with malformed sequences is refused, as a strict converter would.
    if (decoded.had_errors) continue;
    std::string candidate = trim(decoded.text);
    if (candidate.empty()) continue;
    const int64_t score = scorer.score(candidate);
    if (!best || score > best_score) {
      best = std::move(candidate);
      best_score = score;
    }
  }
  return best;
}

std::optional<std::string> probeTitleFromHcb(const std::filesystem::path& script) {
  auto bytes = titleBytesOfScript(script);
  if (!bytes) return std::nullopt;
  return decodeTitleGuess(*bytes);
}

}  // namespace zantho::launcher
