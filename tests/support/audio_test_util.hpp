// Helpers shared by the audio tests: fixture files, offline decoding and
// envelope measurements.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/libav/sound_decoder.hpp"
#include "audio/audio_vfs.hpp"
#include "audio/media_source.hpp"

namespace zantho::audio_test {

inline std::string fixture_path(const std::string& name) {
  return std::string(ZANTHO_SOURCE_DIR) + "/tests/audio/fixtures/" + name;
}

inline std::vector<uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<float> read_f32(const std::string& name) {
  auto bytes = read_fixture(name);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

inline SharedBytes shared_fixture(const std::string& name) {
  return std::make_shared<const std::vector<uint8_t>>(read_fixture(name));
}

inline Result<std::unique_ptr<platform::LibavSoundDecoder>> open_bytes(SharedBytes bytes, uint32_t rate) {
  return platform::LibavSoundDecoder::open(std::make_unique<BytesMediaSource>(std::move(bytes)), rate);
}

// Decodes everything (stereo interleaved); fails the test on an error.
inline std::vector<float> decode_all(platform::LibavSoundDecoder& d) {
  std::vector<float> out;
  std::vector<float> chunk(2 * 777);  // an odd size, to cross packet edges
  while (true) {
    auto r = d.read(chunk);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    if (!r.ok() || *r == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(*r * 2));
  }
  return out;
}

inline double max_abs_diff(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, double(std::fabs(a[i] - b[i])));
  return m;
}

// An in-memory game folder for the backend and player tests.
class MemoryVfs final : public AudioVfs {
 public:
  void add(std::string path, std::vector<uint8_t> bytes) { files_[std::move(path)] = std::move(bytes); }
  void remove(const std::string& path) { files_.erase(path); }
  Result<OpenedStream> open_stream_with_len(std::string_view path) const override;

 private:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files_;
};

}  // namespace zantho::audio_test

namespace zantho::audio_test {

// A 16-bit stereo PCM WAV image of `frames` frames, frame(i) giving each
// frame's left and right sample; its header says `rate`.
inline std::vector<uint8_t> stereo_wav(uint32_t rate, uint32_t frames,
                                       const std::function<std::pair<int16_t, int16_t>(uint32_t)>& frame) {
  std::vector<uint8_t> w(44 + size_t(frames) * 4);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(&w[0], "RIFF", 4);
  put(4, uint32_t(w.size() - 8), 4);
  std::memcpy(&w[8], "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 2, 2);
  put(24, rate, 4);
  put(28, rate * 4, 4);
  put(32, 4, 2);
  put(34, 16, 2);
  std::memcpy(&w[36], "data", 4);
  put(40, frames * 4, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto [left, right] = frame(i);
    put(44 + size_t(i) * 4, uint16_t(left), 2);
    put(46 + size_t(i) * 4, uint16_t(right), 2);
  }
  return w;
}

// A 16-bit PCM WAV image holding a constant value per side.
inline std::vector<uint8_t> constant_wav(uint32_t rate, uint32_t frames, int16_t left, int16_t right) {
  return stereo_wav(rate, frames, [&](uint32_t) { return std::pair<int16_t, int16_t>(left, right); });
}

// `seconds` of tones sampled at `rate` (440 Hz left, 660 Hz right, amplitude
// 16000), in a WAV whose header says `header_rate`.
inline std::vector<uint8_t> tone_wav(uint32_t rate, uint32_t header_rate, double seconds) {
  return stereo_wav(header_rate, uint32_t(rate * seconds), [&](uint32_t i) {
    return std::pair<int16_t, int16_t>(int16_t(16000 * std::sin(6.283185307 * 440.0 * i / rate)),
                                       int16_t(16000 * std::sin(6.283185307 * 660.0 * i / rate)));
  });
}

}  // namespace zantho::audio_test
