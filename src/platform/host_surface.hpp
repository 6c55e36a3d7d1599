// The object the host hands to the engine in place of a platform view: which
// surface to draw on and how big it is. The launcher's window code fills in the
// native handle; headless runs draw offscreen.
#pragma once

#include <cstdint>
#include <string>

namespace zantho {

struct HostSurface {
  enum class Kind : uint8_t { Headless, Window };
  Kind kind = Kind::Headless;
  void* native_window = nullptr;  // the platform window for Kind::Window
  uint32_t width = 0;
  uint32_t height = 0;

  // Where the engine's sound goes. Device: the default sound device, played in
  // real time (a silent stand-in, with a warning, when none opens). Frames: the
  // mix advances with the host's frames by each frame's milliseconds, decoded in
  // step, so a headless run sounds the same every time; when audio_out names a
  // file, that mix is written there as a 16-bit stereo WAV.
  enum class Audio : uint8_t { Device, Frames };
  Audio audio = Audio::Device;
  std::string audio_out;
};

}  // namespace zantho
