// Audio output through an SDL2 device pulling the mixer from SDL's audio thread.
#pragma once

#include <memory>

#include "utils/result.hpp"
#include "zantho_audio/mixer/audio_output.hpp"

namespace zantho::platform {

// Fails (without side effects) when SDL has no usable audio device.
Result<std::unique_ptr<mixer::AudioOutput>> open_sdl_output(uint32_t sample_rate, mixer::RenderFn render);

}  // namespace zantho::platform
