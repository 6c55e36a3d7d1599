// Random-access byte sources behind the game's packs and loose files, and the
// stream handed out for one entry of such a source.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "storage/storage.hpp"
#include "storage/read_seek.hpp"

namespace zantho {

class PackSource {
 public:
  virtual ~PackSource() = default;
  virtual uint64_t len() const = 0;
  // Reads up to buf.size() bytes at offset; 0 at or past the end. Safe to call
  // from several threads at once.
  virtual Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const = 0;
};

// An opened host file; positioned reads are serialised by the pack file lock,
// since a ZanthoFile need not support concurrent reads.
class HostPackFile final : public PackSource {
 public:
  HostPackFile(std::unique_ptr<ZanthoFile> file, uint64_t len) : file_(std::move(file)), len_(len) {}
  uint64_t len() const override { return len_; }
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const override;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<ZanthoFile> file_;
  uint64_t len_;
};

class MemoryPack final : public PackSource {
 public:
  explicit MemoryPack(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t len() const override { return bytes_.size(); }
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const override;

 private:
  const std::vector<uint8_t> bytes_;
};

// Bytes [start, start + length) of a source, with its own position; slices of
// one source never disturb each other.
class PackSlice final : public ReadSeek {
 public:
  PackSlice(std::shared_ptr<const PackSource> source, uint64_t start, uint64_t length)
      : source_(std::move(source)), start_(start), length_(length) {}

  Result<size_t> read(std::span<uint8_t> buf) override;
  // Never fails: the target is clamped to [0, length].
  Result<uint64_t> seek(SeekFrom from, int64_t offset) override;
  Result<uint64_t> stream_len() override { return length_; }

 private:
  std::shared_ptr<const PackSource> source_;
  uint64_t start_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

// Opens a host file as a pack source; a storage that cannot open files has it
// read whole into memory instead.
Result<std::shared_ptr<const PackSource>> open_pack(ZanthoStorage& storage, std::string_view path);

}  // namespace zantho
