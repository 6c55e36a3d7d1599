// The object the host hands to the engine in place of a platform view (the
// `ui_view` of zantho_ios_create): how to make the surface the engine draws on,
// and the platform's sound decoders and sound device. The host program builds
// them from its platform layers; the engine sees only these interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/mixer/audio_output.hpp"
#include "audio/sound_decoder.hpp"
#include "base/result.hpp"
#include "host/window_control.hpp"
#include "movie/movie_decoders.hpp"
#include "render/render_device.hpp"

namespace zantho {

struct HostSurface {
  // Makes the drawable once the engine knows the game's title. A window
  // surface takes the window's own size; an offscreen one the size asked for.
  using SurfaceMaker =
      std::function<Result<std::unique_ptr<render::HostSurface>>(uint32_t width, uint32_t height, const std::string& title)>;
  SurfaceMaker make_surface;

  // Where the engine's sound goes. Device: the sound device below, played in
  // real time (a silent stand-in, with a warning, when none opens). Frames: the
  // mix advances with the host's frames by each frame's milliseconds, decoded in
  // step, so a headless run sounds the same every time; when audio_out names a
  // file, that mix is written there as a 16-bit stereo WAV.
  enum class Audio : uint8_t { Device, Frames };
  Audio audio = Audio::Device;
  std::string audio_out;
  std::shared_ptr<const mixer::AudioDevice> audio_device;
  std::shared_ptr<const SoundDecoderFactory> sound_decoders;
  // What movies need of the platform (MPEG audio inside MPEG movies).
  std::shared_ptr<const MovieDecoders> movie_decoders;
  // The window, for the script's cursor and window-mode requests; none headless.
  std::shared_ptr<WindowControl> window;
};

}  // namespace zantho
