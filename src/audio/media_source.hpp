// The byte sources handed to the sound decoder, one per kind of SoundSource.
// They are read on a mixer decoding thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "storage/read_seek.hpp"
#include "audio/audio_stream.hpp"
#include "audio/sound_source.hpp"

namespace zantho {

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  virtual Result<size_t> read(std::span<uint8_t> buf) = 0;
  virtual Result<uint64_t> seek(SeekFrom from, int64_t offset) = 0;
  virtual bool is_seekable() const = 0;
  virtual std::optional<uint64_t> byte_len() const = 0;
};

// A game file opened through the file system.
class VfsMediaSource final : public MediaSource {
 public:
  VfsMediaSource(std::unique_ptr<ReadSeek> reader, uint64_t len) : reader_(std::move(reader)), len_(len) {}
  Result<size_t> read(std::span<uint8_t> buf) override { return reader_->read(buf); }
  Result<uint64_t> seek(SeekFrom from, int64_t offset) override { return reader_->seek(from, offset); }
  bool is_seekable() const override { return true; }
  std::optional<uint64_t> byte_len() const override { return len_; }

 private:
  std::unique_ptr<ReadSeek> reader_;
  uint64_t len_;
};

// A cursor over a shared byte image.
class BytesMediaSource final : public MediaSource {
 public:
  explicit BytesMediaSource(SharedBytes bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<uint8_t> buf) override;
  Result<uint64_t> seek(SeekFrom from, int64_t offset) override;
  bool is_seekable() const override { return true; }
  std::optional<uint64_t> byte_len() const override { return bytes_->size(); }

 private:
  SharedBytes bytes_;
  uint64_t pos_ = 0;
};

// A live PCM stream; every read or seek locks the shared stream.
class PcmMediaSource final : public MediaSource {
 public:
  explicit PcmMediaSource(AudioByteStream stream) : stream_(std::move(stream)) {}
  Result<size_t> read(std::span<uint8_t> buf) override {
    return stream_.with_reader([&](ReadSeek& r) { return r.read(buf); });
  }
  Result<uint64_t> seek(SeekFrom from, int64_t offset) override {
    return stream_.with_reader([&](ReadSeek& r) { return r.seek(from, offset); });
  }
  bool is_seekable() const override { return false; }
  std::optional<uint64_t> byte_len() const override { return std::nullopt; }

 private:
  AudioByteStream stream_;
};

}  // namespace zantho
