/*
 * Assembles the engine's host objects. headless_host and window_host each set only how a surface
 * is made (window_host also the window control), then with_sound gives both the same libav sound
 * and movie decoders and SDL sound device.
 */
#include "platform/host.hpp"

#include "platform/egl/headless_surface.hpp"
#include "platform/libav/mp4_h264.hpp"
#include "platform/libav/mpeg_audio_decoder.hpp"
#include "platform/libav/sound_decoder.hpp"
#include "platform/sdl/sdl_output.hpp"
#include "platform/sdl/window_control.hpp"
#include "platform/sdl/window_surface.hpp"

namespace zantho::platform {
namespace {

HostSurface with_sound(HostSurface host) {
  host.sound_decoders = std::make_shared<LibavSoundDecoders>();
  host.audio_device = std::make_shared<SdlAudioDevice>();
  host.movie_decoders = movie_decoders();
  return host;
}

}  // namespace

std::shared_ptr<const MovieDecoders> movie_decoders() {
  auto movies = std::make_shared<MovieDecoders>();
  movies->mpeg_audio = make_mpeg_audio_decoder;
  movies->open_mp4 = open_mp4_h264_source;
  movies->create_h264_decoder = create_libav_h264_decoder;
  return movies;
}

HostSurface headless_host() {
  HostSurface host;
  // Only the size is used; the title is dropped, as an offscreen surface is made from width and
  // height alone.
  host.make_surface = [](uint32_t width, uint32_t height, const std::string&) {
    return create_headless_surface(width, height);
  };
  return with_sound(std::move(host));
}

HostSurface window_host(void* native_window) {
  HostSurface host;
  // The requested size is not passed on; only the captured native window and the title are.
  host.make_surface = [native_window](uint32_t, uint32_t, const std::string& title) {
    return create_window_surface_on(native_window, title);
  };
  host.window = sdl_window_control(native_window);
  return with_sound(std::move(host));
}

}  // namespace zantho::platform
