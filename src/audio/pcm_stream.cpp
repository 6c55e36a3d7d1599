/*
 * Implements a live WAV pipe. A writer pushes 16-bit samples into a byte queue shared with a
 * reader, which serves a fixed header followed by the queued bytes. All three handles hold the
 * same Shared state: its mutex guards the queue and flags, data_available wakes the reader, and
 * space_available wakes the writer. finish lets the reader drain what is queued and then see the
 * end of the stream, while close stops both sides at once.
 */
#include "audio/pcm_stream.hpp"

#include <algorithm>
#include <cstring>

namespace zantho::pcm_stream {

namespace {

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, kHeaderLen> wav_header(uint32_t sample_rate, uint16_t channels) {
  std::array<uint8_t, kHeaderLen> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF and data sizes are set to the largest 32-bit value because the length is left open.
  put_u32(&h[4], 0xFFFFFFFFu);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], channels);
  put_u32(&h[24], sample_rate);
  // Byte rate is rate times channels times two bytes: at 44100 Hz stereo that is 176400, with a
  // block align of 4.
  put_u32(&h[28], sample_rate * uint32_t(channels) * 2u);  // wraps like the 32-bit field
  put_u16(&h[32], uint16_t(channels * 2));
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], 0xFFFFFFFFu);
  return h;
}

void Shared::finish() {
  {
    std::lock_guard lock(mutex);
    state.finished = true;
  }
  data_available.notify_all();
  space_available.notify_all();
}

void Shared::close() {
  {
    std::lock_guard lock(mutex);
    state.closed = true;
  }
  data_available.notify_all();
  space_available.notify_all();
}

std::pair<std::unique_ptr<PcmWavStream>, PcmWavWriter> PcmWavStream::create(uint32_t sample_rate,
                                                                            uint16_t channels) {
  auto shared = std::make_shared<Shared>();
  shared->state.header = wav_header(sample_rate, channels);
  return {std::make_unique<PcmWavStream>(shared), PcmWavWriter(shared)};
}

PcmWavStream::~PcmWavStream() {
  if (shared_) shared_->close();
}

PcmWavControl PcmWavStream::control() const { return PcmWavControl(shared_); }

Result<size_t> PcmWavStream::read(std::span<uint8_t> buf) {
  if (buf.empty()) return size_t{0};
  std::unique_lock lock(shared_->mutex);
  State& st = shared_->state;
  size_t copied = 0;
  // The header is served first, from the current position, so a read may end partway through it.
  if (st.position < kHeaderLen) {
    size_t n = std::min(buf.size(), kHeaderLen - size_t(st.position));
    std::memcpy(buf.data(), st.header.data() + st.position, n);
    st.position += n;
    copied = n;
    if (copied == buf.size()) return copied;
  }
  while (copied < buf.size() && !st.closed) {
    if (st.queue.empty()) {
      // The reader waits only when nothing has been copied and the writer has not finished. A
      // partial read returns rather than block, and a finished, empty queue returns 0 as the end
      // of the stream.
      if (copied > 0 || st.finished) break;
      shared_->data_available.wait(lock);
      continue;
    }
    size_t n = std::min(st.queue.size(), buf.size() - copied);
    std::copy_n(st.queue.begin(), n, buf.data() + copied);
    st.queue.erase(st.queue.begin(), st.queue.begin() + std::ptrdiff_t(n));
    st.position += n;
    copied += n;
    // Each dequeue wakes a writer blocked on a full queue.
    shared_->space_available.notify_all();
  }
  return copied;
}

Result<uint64_t> PcmWavStream::seek(SeekFrom from, int64_t offset) {
  std::lock_guard lock(shared_->mutex);
  const State& st = shared_->state;
  if (from == SeekFrom::Start && offset == 0 && st.position == 0) return uint64_t{0};
  if (from == SeekFrom::Current && offset == 0) return st.position;
  return Error(ZanthoError::Unsupported, "a live PCM stream cannot seek");
}

Result<uint64_t> PcmWavStream::stream_len() {
  return Error(ZanthoError::Unsupported, "a live PCM stream has no length");
}

PcmWavWriter::~PcmWavWriter() {
  if (shared_) shared_->finish();
}

PcmWavWriter& PcmWavWriter::operator=(PcmWavWriter&& other) noexcept {
  if (this != &other) {
    // The stream this writer held is finished before it takes the other one.
    if (shared_) shared_->finish();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

bool PcmWavWriter::push(std::span<const int16_t> samples) {
  // Samples become little-endian bytes before the lock is taken.
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    auto v = uint16_t(samples[i]);
    bytes[2 * i] = uint8_t(v);
    bytes[2 * i + 1] = uint8_t(v >> 8);
  }
  std::unique_lock lock(shared_->mutex);
  State& st = shared_->state;
  size_t done = 0;
  while (done < bytes.size()) {
    if (st.closed || st.finished) return false;
    // The queue fills only up to queue_limit. With room for 100 bytes and 300 to push, 100 go in
    // now and the writer waits for the reader to free space.
    if (st.queue.size() < st.queue_limit) {
      size_t n = std::min(st.queue_limit - st.queue.size(), bytes.size() - done);
      st.queue.insert(st.queue.end(), bytes.begin() + std::ptrdiff_t(done),
                      bytes.begin() + std::ptrdiff_t(done + n));
      done += n;
      shared_->data_available.notify_all();
      continue;
    }
    shared_->space_available.wait(lock);
  }
  return true;
}

void PcmWavWriter::finish() { shared_->finish(); }

PcmWavControl::~PcmWavControl() {
  if (shared_) shared_->close();
}

PcmWavControl& PcmWavControl::operator=(PcmWavControl&& other) noexcept {
  if (this != &other) {
    if (shared_) shared_->close();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void PcmWavControl::close() { shared_->close(); }

}  // namespace zantho::pcm_stream
