// Shared helpers of the WMA tests: paths, reference figures and comparisons.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zantho::wma::test {

// Both roots come from build-time macros, so the tests find their data wherever the tree is
// checked out.
inline std::filesystem::path fixtures() { return std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/wma/fixtures"; }
inline std::filesystem::path shared_vectors() { return std::filesystem::path(ZANTHO_SHARED_DIR) / "testvectors"; }

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened yields an empty vector, because the failed stream ends the
  // iterator at once.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Figures of ffmpeg's float decode of one file (written by fixtures/make_refs.py).
struct Reference {
  size_t values = 0;
  unsigned channels = 0;
  unsigned rate = 0;
  std::vector<size_t> excerpt_offsets;
  // The first number on the block_rms line; the numbers after it fill block_rms.
  size_t block = 0;
  std::vector<double> block_rms;
  std::vector<float> excerpts;  // 1024 values per offset
  bool loaded = false;
};

inline Reference load_reference(const std::string& name) {
  Reference r;
  std::ifstream txt(fixtures() / "refs" / (name + ".txt"));
  // With no text file the Reference comes back with loaded still false.
  if (!txt) return r;
  std::string line;
  while (std::getline(txt, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    // The first word of each line is its key; lines with an unknown key are ignored.
    if (key == "values") in >> r.values;
    else if (key == "channels") in >> r.channels;
    else if (key == "rate") in >> r.rate;
    else if (key == "excerpts") {
      size_t o;
      while (in >> o) r.excerpt_offsets.push_back(o);
    } else if (key == "block_rms") {
      in >> r.block;
      double v;
      while (in >> v) r.block_rms.push_back(v);
    }
  }
  auto bytes = read_file(fixtures() / "refs" / (name + ".f32"));
  // The .f32 bytes are copied as host floats, four bytes each; a trailing partial value is
  // dropped. A missing file leaves excerpts empty.
  r.excerpts.resize(bytes.size() / 4);
  std::memcpy(r.excerpts.data(), bytes.data(), r.excerpts.size() * 4);
  // loaded is set once the text file has opened, whether or not the .f32 file had data.
  r.loaded = true;
  return r;
}

// Signal-to-noise ratio of `got` against `want` in dB (infinite when equal).
inline double snr_db(const float* got, const float* want, size_t n) {
  double sig = 0, err = 0;
  for (size_t i = 0; i < n; ++i) {
    sig += double(want[i]) * want[i];
    const double d = double(got[i]) - want[i];
    err += d * d;
  }
  // err is tested first, so two all-zero signals count as equal (infinite); a silent `want` with
  // any error gives minus infinity. Example: want all 1.0 and got all 1.1 give sig/err = 1/0.01,
  // which is 20 dB.
  if (err == 0) return INFINITY;
  if (sig == 0) return -INFINITY;
  return 10.0 * std::log10(sig / err);
}

}  // namespace zantho::wma::test
