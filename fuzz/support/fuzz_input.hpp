// Shared pieces of the fuzz targets that drive the world with script calls: a
// byte reader over the input and a game file set serving the input's tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/game_files.hpp"

namespace zantho::fuzz {

// Every file the game reads holds the same bytes: the tail of the input.
// Paths whose length is a multiple of three are missing, so both paths run.
class InputFiles final : public GameFileReader {
 public:
  explicit InputFiles(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    if (path.size() % 3 == 0) return Error(ZanthoError::NotFound, std::string(path));
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads the input front to back; past its end every byte reads as 0.
struct ByteReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool done() const { return pos >= data.size(); }
  uint8_t u8() { return done() ? 0 : data[pos++]; }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{u8()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Small values are more interesting than uniform 32-bit ones; `step` scales
  // the third kind (a byte times step).
  int32_t value(int32_t step) {
    switch (u8() % 4) {
      case 0: return static_cast<int8_t>(u8());
      case 1: return static_cast<int16_t>(u8() | (u8() << 8));
      case 2: return static_cast<int32_t>(u8()) * step;
      default: return i32();
    }
  }
};

}  // namespace zantho::fuzz
