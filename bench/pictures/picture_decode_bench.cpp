// Decoding a 1280x720 32-bit picture into a slot's RGBA image, against zlib's
// inflate alone of the same stream (the floor any decoder stands on).
// Prints MB/s of unpacked pixels for both, then ours / zlib's (goal >= 0.9).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "picture_encoder.hpp"
#include "pictures/graph_buff.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Smooth gradients with mild noise: compresses like a painted background.
std::vector<uint8_t> make_pixels(uint32_t w, uint32_t h) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bgra(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &bgra[(size_t{y} * w + x) * 4];
      const int n = static_cast<int>(rng() % 5);
      p[0] = static_cast<uint8_t>((x / 5 + n) & 0xff);
      p[1] = static_cast<uint8_t>((y / 3 + n) & 0xff);
      p[2] = static_cast<uint8_t>(((x + y) / 7) & 0xff);
      p[3] = 255;
    }
  return bgra;
}

template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr uint32_t kW = 1280, kH = 720;
  const auto raw = make_pixels(kW, kH);
  zantho::picture::EncodeOptions o;
  o.texture_type = 1;
  o.width = kW;
  o.height = kH;
  const auto file = zantho::picture::encode(o, raw);
  const size_t header = 44;
  std::printf("picture %ux%u, %zu bytes unpacked, %zu bytes in the file\n", kW, kH, raw.size(), file.size());

  const int rounds = 40;
  size_t sink = 0;
  const double ours = best_seconds(rounds, [&] {
    zantho::GraphBuff slot;
    if (!slot.load_texture("bench.hzc", file).ok()) std::abort();
    sink += slot.image->pixels[4];
  });
  std::vector<uint8_t> out(raw.size());
  const double peer = best_seconds(rounds, [&] {
    uLongf len = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &len, file.data() + header, static_cast<uLong>(file.size() - header)) != Z_OK) {
      std::abort();
    }
    sink += out[4];
  });
  const double mb = raw.size() / 1e6;
  std::printf("(sink %zu)\n", sink);
  std::printf("zantho picture decode: %.1f MB/s\n", mb / ours);
  std::printf("zlib inflate alone:    %.1f MB/s\n", mb / peer);
  std::printf("ratio (ours / zlib, goal >= 0.9): %.3f\n", peer / ours);
  return 0;
}
