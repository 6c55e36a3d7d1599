#include "title_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text_codec/text_codec.hpp"
#include "text_codec/unicode.hpp"
#include "text_score.hpp"
#include "base/error.hpp"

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

// Reads up to `length` bytes at `offset`; fewer at the end of the file. The buffer grows
// with what is read, so a generous length costs nothing on a short file.
std::optional<std::vector<uint8_t>> read_at(int fd, uint64_t offset, uint64_t length) {
  constexpr uint64_t kChunk = 64 * 1024;
  std::vector<uint8_t> out;
  uint64_t done = 0;
  while (done < length) {
    const uint64_t want = std::min(kChunk, length - done);
    out.resize(done + want);
    const ssize_t n = ::pread(fd, out.data() + done, want, static_cast<off_t>(offset + done));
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

namespace {

// The bytes of a script from its header offset on, at most `length` of them.
Result<ScriptBytes> read_header(const std::filesystem::path& script, uint64_t length) {
  const std::string name = script.filename().string();
  FileDescriptor file(script);
  if (file.get() < 0) return Error("cannot open " + name + ": " + system_reason(errno));
  // The file's length is not asked for: a read that stops short shows where the file ends,
  // and every check lies within the two reads.
  auto head = read_at(file.get(), 0, 4);
  if (!head) return Error("cannot read " + name + ": " + system_reason(errno));
  if (head->empty()) return Error(name + " is empty");
  if (head->size() < 4) return Error(name + " is too short to be a script");
  const uint32_t h = static_cast<uint32_t>((*head)[0] | ((*head)[1] << 8) | ((*head)[2] << 16)) |
                     (static_cast<uint32_t>((*head)[3]) << 24);
  auto header = read_at(file.get(), h, length);
  if (!header) return Error("cannot read " + name + ": " + system_reason(errno));
  ScriptBytes view;
  view.base = h;
  view.fileLength = h + header->size();  // the end of the file, or beyond what is checked
  view.bytes = std::move(*header);
  return view;
}

Error cut_short(const std::filesystem::path& script) {
  return Error(script.filename().string() +
               " is cut short or damaged: its header lies outside the file (offset out of bounds)");
}

// The title bytes of a header read from its offset on.
Result<std::vector<uint8_t>> title_of(const std::filesystem::path& script, const ScriptBytes& view) {
  const uint64_t h = view.base;
  if (!view.readU32LE(h) || !view.readU16LE(h + 4) || !view.readU16LE(h + 6) || !view.readU16LE(h + 8))
    return cut_short(script);
  auto length = view.readU8(h + 10);
  if (!length) return cut_short(script);
  const uint64_t first = h + kHeaderFixed, end = first + *length;
  if (end > view.fileLength) return cut_short(script);
  std::vector<uint8_t> title;
  for (uint64_t at = first; at < end; ++at) {
    const uint8_t byte = view.bytes[at - h];
    if (byte == 0) break;
    title.push_back(byte);
  }
  return title;
}

// The rest of the header as the engine reads it: each string followed by at least one
// byte, the syscall table, the custom count, and an entry point inside the code.
Status rest_of_header(const std::filesystem::path& script, const ScriptBytes& view) {
  const uint64_t h = view.base;
  auto string_fits = [&](uint64_t at, uint64_t length) { return at + length < view.fileLength; };
  const uint64_t title_length = *view.readU8(h + 10);
  if (!string_fits(h + kHeaderFixed, title_length)) return cut_short(script);
  uint64_t at = h + kHeaderFixed + title_length;
  auto count = view.readU16LE(at);
  if (!count) return cut_short(script);
  at += 2;
  for (uint32_t i = 0; i < *count; ++i) {
    auto name_length = view.readU8(at + 1);
    if (!name_length || !string_fits(at + 2, *name_length)) return cut_short(script);
    at += 2 + uint64_t(*name_length);
  }
  if (!view.readU16LE(at)) return cut_short(script);
  const uint32_t entry = *view.readU32LE(h);
  if (entry < 4 || entry >= h)
    return Error(script.filename().string() + " is damaged: its entry point lies outside its code");
  return ok_status();
}

// The longest header there can be: the fixed fields, a title, and 65535 syscalls with
// names of 255 bytes each, then the custom count.
constexpr uint64_t kHeaderMax = kHeaderFixed + kTitleMax + 1 + 2 + 65535ull * (2 + 255 + 1) + 2;

}  // namespace

Result<std::vector<uint8_t>> titleBytesOfScript(const std::filesystem::path& script) {
  ZANTHO_TRY(ScriptBytes view, read_header(script, kHeaderFixed + kTitleMax));
  return title_of(script, view);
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

ScriptProbe probeScript(const std::filesystem::path& script) {
  auto view = read_header(script, kHeaderMax);
  if (!view) return ScriptProbe{std::nullopt, view.error().to_string()};
  auto bytes = title_of(script, *view);
  if (!bytes) return ScriptProbe{std::nullopt, bytes.error().to_string()};
  ScriptProbe probe{decodeTitleGuess(*bytes), {}};
  if (auto rest = rest_of_header(script, *view); !rest) probe.problem = rest.error().to_string();
  return probe;
}

std::optional<std::string> probeTitleFromHcb(const std::filesystem::path& script) { return probeScript(script).title; }

}  // namespace zantho::launcher
