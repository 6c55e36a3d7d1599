// A live WAV byte stream: a producer thread appends 16-bit PCM while the mixer
// reads it as a WAV file whose length is left open. At most 1 MiB waits in the
// queue, so the producer runs only a few seconds ahead of playback.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "storage/read_seek.hpp"

namespace zantho::pcm_stream {

constexpr size_t kHeaderLen = 44;
constexpr size_t kQueueLimit = 1 << 20;

std::array<uint8_t, kHeaderLen> wav_header(uint32_t sample_rate, uint16_t channels);

struct State {
  std::deque<uint8_t> queue;
  uint64_t position = 0;
  size_t queue_limit = kQueueLimit;
  std::array<uint8_t, kHeaderLen> header{};
  bool finished = false;
  bool closed = false;
};

struct Shared {
  std::mutex mutex;
  State state;
  std::condition_variable data_available;
  std::condition_variable space_available;

  void finish();
  void close();
};

class PcmWavWriter;
class PcmWavControl;

// The reading end. Dropping it closes the stream.
class PcmWavStream final : public ReadSeek {
 public:
  static std::pair<std::unique_ptr<PcmWavStream>, PcmWavWriter> create(uint32_t sample_rate,
                                                                       uint16_t channels);
  explicit PcmWavStream(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~PcmWavStream() override;
  PcmWavStream(const PcmWavStream&) = delete;
  PcmWavStream& operator=(const PcmWavStream&) = delete;

  // Blocks only while nothing was copied, the queue is empty and the stream is open.
  Result<size_t> read(std::span<uint8_t> buf) override;
  // Only the two no-op seeks are answered; the mixer opens the stream without seeking back.
  Result<uint64_t> seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> stream_len() override;

  PcmWavControl control() const;

 private:
  std::shared_ptr<Shared> shared_;
};

// The writing end, owned by the decoding thread. Dropping it finishes the stream.
class PcmWavWriter {
 public:
  explicit PcmWavWriter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~PcmWavWriter();
  PcmWavWriter(PcmWavWriter&&) noexcept = default;
  PcmWavWriter& operator=(PcmWavWriter&& other) noexcept;
  PcmWavWriter(const PcmWavWriter&) = delete;
  PcmWavWriter& operator=(const PcmWavWriter&) = delete;

  // True when every sample was queued; false when the stream finished or closed first.
  bool push(std::span<const int16_t> samples);
  void finish();

 private:
  std::shared_ptr<Shared> shared_;
};

// A handle that can only cancel the stream; dropping it closes the stream.
class PcmWavControl {
 public:
  explicit PcmWavControl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~PcmWavControl();
  PcmWavControl(PcmWavControl&&) noexcept = default;
  PcmWavControl& operator=(PcmWavControl&& other) noexcept;
  PcmWavControl(const PcmWavControl&) = delete;
  PcmWavControl& operator=(const PcmWavControl&) = delete;

  void close();

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace zantho::pcm_stream
