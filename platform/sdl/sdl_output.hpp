// Audio output through an SDL2 device pulling the mixer from SDL's audio thread.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "audio/mixer/audio_output.hpp"

namespace zantho::platform {

// Fails (without side effects) when SDL has no usable audio device.
Result<std::unique_ptr<mixer::AudioOutput>> open_sdl_output(uint32_t sample_rate, mixer::RenderFn render);

// The default SDL sound device, as the engine opens it.
class SdlAudioDevice final : public mixer::AudioDevice {
 public:
  Result<std::unique_ptr<mixer::AudioOutput>> open(uint32_t sample_rate, mixer::RenderFn render) const override {
    return open_sdl_output(sample_rate, std::move(render));
  }
};

}  // namespace zantho::platform
