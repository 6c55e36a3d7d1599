// The layer that pulls mixed audio: a sound device, or a silent stand-in that
// keeps the same pace when no device opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace zantho::mixer {

// Fills the span with the next interleaved stereo frames.
using RenderFn = std::function<void(std::span<float>)>;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
};

// Renders in real time on its own thread and throws the samples away, so
// sounds still progress and end without a device.
std::unique_ptr<AudioOutput> make_silent_output(uint32_t sample_rate, RenderFn render);

}  // namespace zantho::mixer
