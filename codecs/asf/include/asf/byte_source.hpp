// Readable, seekable byte sources for the ASF reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asf/errors.hpp"

namespace zantho::asf {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes; 0 at the end of the data.
  virtual Expected<size_t> read(std::span<uint8_t> out) = 0;
  virtual Status seek(uint64_t position) = 0;
  virtual uint64_t position() const = 0;

  // Fills `out` completely; EndOfStream when the data ends first.
  Status read_exact(std::span<uint8_t> out);
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Expected<size_t> read(std::span<uint8_t> out) override;
  Status seek(uint64_t position) override;
  uint64_t position() const override { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pos_ = 0;
};

class FileSource final : public ByteSource {
 public:
  static Expected<std::unique_ptr<FileSource>> open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  Expected<size_t> read(std::span<uint8_t> out) override;
  Status seek(uint64_t position) override;
  uint64_t position() const override { return pos_; }

 private:
  FileSource(std::FILE* f, std::string path) : file_(f), path_(std::move(path)) {}
  std::FILE* file_;
  std::string path_;
  uint64_t pos_ = 0;
};

}  // namespace zantho::asf
