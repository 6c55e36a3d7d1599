// Time to render 10 ms of mix with 32, 128 and 256 active voices, against a
// plain loop that sums the same decoded buffers (the floor any mixer pays).
// Each voice has its own gain and pan. Prints ours, the peer's and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "audio/mixer/mixer_core.hpp"

namespace {

using zantho::mixer::FeedStatus;
using zantho::mixer::MixerCore;
using zantho::mixer::VoiceFeed;

constexpr size_t kFrames = 480;  // 10 ms at 48 kHz

// Hands out the same pre-decoded block each time.
class BufferFeed final : public VoiceFeed {
 public:
  explicit BufferFeed(const std::vector<float>& block) : block_(block) {}
  size_t pull(std::span<float> out, FeedStatus&) override {
    std::copy_n(block_.begin(), out.size(), out.begin());
    return out.size() / 2;
  }

 private:
  const std::vector<float>& block_;
};

// Median time of one call of each, their repetitions taken in turn so that both
// see the same machine.
template <class F, class G>
std::pair<double, double> median_us(F&& f, G&& g) {
  std::vector<double> tf, tg;
  auto time = [](auto& fn) {
    auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) fn();
    auto b = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(b - a).count() / 50;
  };
  for (int rep = 0; rep < 41; ++rep) {
    tf.push_back(time(f));
    tg.push_back(time(g));
  }
  std::nth_element(tf.begin(), tf.begin() + 20, tf.end());
  std::nth_element(tg.begin(), tg.begin() + 20, tg.end());
  return {tf[20], tg[20]};
}

}  // namespace

int main() {
  std::printf("render 10 ms (480 stereo frames at 48 kHz)\n");
  for (size_t voices : {32u, 128u, 256u}) {
    std::vector<std::vector<float>> blocks(voices, std::vector<float>(kFrames * 2));
    for (size_t v = 0; v < voices; ++v)
      for (size_t i = 0; i < kFrames * 2; ++i) blocks[v][i] = float((i * 7 + v * 13) % 101) / 101.0f - 0.5f;
    MixerCore core(48000, voices);
    for (size_t v = 0; v < voices; ++v)
      (void)core.add(std::make_unique<BufferFeed>(blocks[v]), {-6.0 - double(v % 7), double(v % 5) / 4 - 0.5, 0});
    std::vector<float> out(kFrames * 2);

    // Peer: the same copies out of the decoded buffers and a per-voice gain sum.
    std::vector<float> scratch(kFrames * 2), sum(kFrames * 2);
    std::vector<float> gains(voices * 2);
    for (size_t v = 0; v < voices * 2; ++v) gains[v] = 0.3f + float(v % 3) * 0.1f;
    const auto [ours, peer] = median_us([&] { core.render(out); }, [&] {
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (size_t v = 0; v < voices; ++v) {
        std::copy(blocks[v].begin(), blocks[v].end(), scratch.begin());
        float gl = gains[2 * v], gr = gains[2 * v + 1];
        for (size_t i = 0; i < kFrames; ++i) {
          sum[2 * i] += scratch[2 * i] * gl;
          sum[2 * i + 1] += scratch[2 * i + 1] * gr;
        }
      }
      asm volatile("" : : "r"(sum.data()) : "memory");
    });
    std::printf("voices=%zu ours_us=%.2f plain_sum_us=%.2f ratio=%.2f\n", voices, ours, peer, ours / peer);
  }
  return 0;
}
