// MD5 (RFC 1321), for frame checksums in the format ffmpeg's framemd5 prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zantho::tool {

class Md5 {
 public:
  Md5();
  void update(std::span<const uint8_t> data);
  std::array<uint8_t, 16> finish();
  std::string finish_hex();  // lower-case hex
  static std::string hex(std::span<const uint8_t> data);  // one-shot, lower-case hex

 private:
  void block(const uint8_t* p);
  uint32_t a_, b_, c_, d_;
  uint64_t length_ = 0;
  uint8_t buffer_[64];
  size_t used_ = 0;
};

}  // namespace zantho::tool
