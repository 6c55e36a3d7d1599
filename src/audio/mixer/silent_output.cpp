/*
 * Drives a render callback from its own thread every 10 ms without any device, discarding what is
 * rendered.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/mixer/audio_output.hpp"

namespace zantho::mixer {

namespace {

class SilentOutput final : public AudioOutput {
 public:
  SilentOutput(uint32_t rate, RenderFn render) : rate_(rate), render_(std::move(render)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SilentOutput() override {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    // The buffer holds one period of stereo frames: at 48000 Hz, that is 480 frames or 960 floats.
    std::vector<float> buf(size_t(rate_) / 100 * 2);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      render_(buf);
      // An absolute deadline keeps the 10 ms pace even when a render call uses part of the period.
      next += kPeriod;
      std::this_thread::sleep_until(next);
    }
  }

  uint32_t rate_;
  RenderFn render_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> make_silent_output(uint32_t sample_rate, RenderFn render) {
  return std::make_unique<SilentOutput>(sample_rate, std::move(render));
}

}  // namespace zantho::mixer
