/*
 * Writes 16-bit stereo PCM WAV files and drives the mixer by host-frame time. A writer first puts
 * a header with zero sizes, converts each block of floats to little-endian 16-bit samples, and on
 * finish seeks back to write the real sizes. The recorder turns milliseconds into whole sample
 * frames, renders them and hands them to its writer, if it has one.
 */
#include "audio/wav_recorder.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include "base/error.hpp"

namespace zantho {

namespace {

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// This is the 44-byte PCM header: format 1, two channels and 16 bits, so a frame is 4 bytes and
// the byte rate is rate * 4. The RIFF size counts the 36 header bytes after that field plus the
// data.
std::vector<uint8_t> header(uint32_t rate, uint32_t data_bytes) {
  std::vector<uint8_t> h(44);
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], 2);
  put_u32(&h[24], rate);
  put_u32(&h[28], rate * 4);
  put_u16(&h[32], 4);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data_bytes);
  return h;
}

Error io_error(const std::string& what, const std::string& path) {
  return Error(ZanthoError::Io, fmt::format("{} {}: {}", what, path, system_reason(errno)));
}

}  // namespace

Result<std::unique_ptr<WavFileWriter>> WavFileWriter::create(const std::string& path, uint32_t sample_rate) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return io_error("create audio file", path);
  // The writer owns the file from here on, so the early return below still closes it.
  std::unique_ptr<WavFileWriter> w(new WavFileWriter(f, path, sample_rate));
  auto h = header(sample_rate, 0);
  if (std::fwrite(h.data(), 1, h.size(), f) != h.size()) return io_error("write audio file", path);
  return w;
}

WavFileWriter::~WavFileWriter() {
  if (file_) std::fclose(file_);
}

Status WavFileWriter::write(std::span<const float> stereo) {
  if (!file_) return Error(ZanthoError::InvalidArgument, "audio file already finished");
  scratch_.resize(stereo.size() * 2);
  for (size_t i = 0; i < stereo.size(); ++i) {
    float v = std::clamp(stereo[i], -1.0f, 1.0f);
    // Full scale maps to ±32767; for example, 0.5 gives lrint(16383.5), which is 16384.
    auto s = int16_t(std::lrint(v * 32767.0f));
    put_u16(&scratch_[2 * i], uint16_t(s));
  }
  if (std::fwrite(scratch_.data(), 1, scratch_.size(), file_) != scratch_.size())
    return io_error("write audio file", path_);
  data_bytes_ += scratch_.size();
  return ok_status();
}

Status WavFileWriter::finish() {
  if (!file_) return ok_status();
  // Beyond 4 GiB the size fields saturate; readers then take the data to the end.
  auto size = uint32_t(std::min<uint64_t>(data_bytes_, 0xFFFFFFFFu - 36));
  auto h = header(rate_, size);
  bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  int closed = std::fclose(file_);
  file_ = nullptr;
  if (!ok || closed != 0) return io_error("finish audio file", path_);
  return ok_status();
}

Status FrameAudioRecorder::advance_ms(uint32_t ms) {
  carry_ += uint64_t(ms) * mixer_.sample_rate();
  // For example, at 44100 Hz a 16 ms frame adds 705600 thousandths: 705 frames are rendered now
  // and 600 carry over, so the next 16 ms yields 706 frames.
  uint64_t frames = carry_ / 1000;
  carry_ %= 1000;
  if (frames == 0) return ok_status();
  buf_.resize(size_t(frames) * 2);
  mixer_.render(buf_);
  if (out_) ZANTHO_CHECK(out_->write(buf_));
  frames_ += frames;
  return ok_status();
}

}  // namespace zantho
