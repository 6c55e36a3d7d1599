// Reads back the 16-bit stereo WAV the engine records its mix into, and checks
// stretches of it against expected levels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zantho::test {

struct Recording {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;  // interleaved stereo
  float left(size_t frame) const { return samples[2 * frame]; }
  float right(size_t frame) const { return samples[2 * frame + 1]; }
  size_t frames() const { return samples.size() / 2; }
};

inline Recording read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  Recording r;
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) {
    ADD_FAILURE() << "not a WAV file: " << path;
    return r;
  }
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  r.channels = uint16_t(b[22] | b[23] << 8);
  r.rate = u32(24);
  uint32_t data = u32(40);
  EXPECT_EQ(data, b.size() - 44) << "the header's data size is final";
  for (size_t i = 44; i + 1 < b.size(); i += 2) r.samples.push_back(float(int16_t(uint16_t(b[i] | b[i + 1] << 8))) / 32767.0f);
  return r;
}

// Every frame of [from, to) within tolerance of the expected left and right levels.
inline void expect_levels(const Recording& r, size_t from, size_t to, float left, float right, const char* what) {
  constexpr float kTol = 0.002f;
  if (to > r.frames()) ADD_FAILURE() << what << ": the recording ends at frame " << r.frames() << ", before " << to;
  for (size_t f = from; f < to && f < r.frames(); ++f) {
    if (std::fabs(r.left(f) - left) > kTol || std::fabs(r.right(f) - right) > kTol) {
      ADD_FAILURE() << what << ": frame " << f << " is " << r.left(f) << "/" << r.right(f) << ", expected " << left
                    << "/" << right;
      return;
    }
  }
}

}  // namespace zantho::test
