#include "platform/sdl/sdl_output.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <string_view>

#include "platform/sdl/sdl_start.hpp"

namespace zantho::platform {

namespace {

class SdlOutput final : public mixer::AudioOutput {
 public:
  explicit SdlOutput(mixer::RenderFn render) : render_(std::move(render)) {}
  ~SdlOutput() override {
    if (device_) SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  Status open(uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = int(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &SdlOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if it must
    if (device_ == 0) return Error(ZanthoError::Backend, fmt::format("open audio device: {}", SDL_GetError()));
    SDL_PauseAudioDevice(device_, 0);
    return ok_status();
  }

 private:
  static void callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlOutput*>(user);
    self->render_(std::span<float>(reinterpret_cast<float*>(stream), size_t(len) / sizeof(float)));
  }

  mixer::RenderFn render_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

Result<std::unique_ptr<mixer::AudioOutput>> open_sdl_output(uint32_t sample_rate, mixer::RenderFn render) {
  if (start_sdl_subsystem(SDL_INIT_AUDIO) != 0)
    return Error(ZanthoError::Backend, fmt::format("start SDL audio: {}", SDL_GetError()));
  // ALSA lists no device when the machine has no sound card, and opening its default
  // then prints a dozen error lines of its own: say so in one line instead.
  if (const char* driver = SDL_GetCurrentAudioDriver();
      driver && std::string_view(driver) == "alsa" && SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return Error(ZanthoError::Backend, "ALSA lists no sound device");
  }
  auto out = std::make_unique<SdlOutput>(std::move(render));
  ZANTHO_CHECK(out->open(sample_rate));
  return std::unique_ptr<mixer::AudioOutput>(std::move(out));
}

}  // namespace zantho::platform
