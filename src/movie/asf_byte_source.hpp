// A game file's stream as the ASF reader's byte source.
#pragma once

#include <memory>

#include "asf/byte_source.hpp"
#include "files/vfs.hpp"

namespace zantho {

// Adapts a ReadSeek to the ASF reader and keeps the position itself, so position() never asks the
// stream.
class AsfStreamSource final : public asf::ByteSource {
 public:
  explicit AsfStreamSource(std::unique_ptr<ReadSeek> in) : in_(std::move(in)) {}
  asf::Expected<size_t> read(std::span<uint8_t> out) override {
    auto n = in_->read(out);
    if (!n.ok()) return asf::DecoderError::io(n.error().to_string());
    pos_ += *n;
    return *n;
  }
  asf::Status seek(uint64_t position) override {
    auto p = in_->seek(SeekFrom::Start, int64_t(position));
    if (!p.ok()) return asf::DecoderError::io(p.error().to_string());
    // The position is the one the stream reports after the seek. After a failed read or seek it
    // stays as it was.
    pos_ = *p;
    return codec::Ok{};
  }
  uint64_t position() const override { return pos_; }

 private:
  std::unique_ptr<ReadSeek> in_;
  uint64_t pos_ = 0;
};

}  // namespace zantho
