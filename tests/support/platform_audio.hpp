// The platform's sound decoders and sound device, as the host hands them to the
// engine, for tests that build mixers and worlds by hand.
#pragma once

#include <memory>

#include "audio/mixer/audio_mixer.hpp"
#include "platform/libav/sound_decoder.hpp"
#include "platform/sdl/sdl_output.hpp"

namespace zantho::test {

inline std::shared_ptr<const SoundDecoderFactory> sound_decoders() {
  return std::make_shared<platform::LibavSoundDecoders>();
}

// The settings with the default sound device (a silent output when none opens).
inline mixer::MixerSettings on_sound_device(mixer::MixerSettings settings = {}) {
  settings.device = std::make_shared<platform::SdlAudioDevice>();
  return settings;
}

}  // namespace zantho::test
