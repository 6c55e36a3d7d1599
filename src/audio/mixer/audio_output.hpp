// The layer that pulls mixed audio: a sound device, or a silent stand-in that
// keeps the same pace when no device opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/result.hpp"

namespace zantho::mixer {

// Fills the span with the next interleaved stereo frames.
using RenderFn = std::function<void(std::span<float>)>;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
};

// A sound device the host can open: pulls the mix from a thread of its own.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Fails (without side effects) when no usable device opens.
  virtual Result<std::unique_ptr<AudioOutput>> open(uint32_t sample_rate, RenderFn render) const = 0;
};

// Renders in real time on its own thread and throws the samples away, so
// sounds still progress and end without a device.
std::unique_ptr<AudioOutput> make_silent_output(uint32_t sample_rate, RenderFn render);

}  // namespace zantho::mixer
