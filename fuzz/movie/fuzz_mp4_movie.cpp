// Hostile MP4 files through the movie player's MP4 path, as a game plays them:
// the file is read through the game file system by the platform's MP4 reader,
// its H.264 track decoded, cropped and scaled on the movie's own thread, and
// its sound streamed by the mixer from the same file. The input is the file.
// Pictures and sound are pulled frame by frame until the movie ends; nothing
// may hang or crash, and a refusal is as good as a short movie.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_backend.hpp"
#include "audio/mixer_backend.hpp"
#include "files/vfs.hpp"
#include "movie/movie_open.hpp"
#include "platform/host.hpp"
#include "platform/libav/sound_decoder.hpp"

namespace {

using namespace zantho;

// Sound mixed by hand and decoded inside render(), as a headless player with
// frame-timed sound has it: no device, no thread.
struct HandMixedAudio {
  HandMixedAudio() {
    mixer::MixerSettings s;
    s.output = mixer::MixerSettings::Output::Manual;
    s.decode_on_threads = false;
    auto backend = std::make_unique<MixerBackend>(std::make_shared<platform::LibavSoundDecoders>(), s);
    mixer = &backend->mixer();
    audio = std::make_shared<AudioManager>(std::move(backend));
  }
  mixer::AudioMixer* mixer;
  std::shared_ptr<AudioManager> audio;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One mixer for the run: the soundtrack unloads its stream when it stops.
  static HandMixedAudio sound;
  static const std::shared_ptr<const MovieDecoders> decoders = platform::movie_decoders();
  Vfs files;
  files.add_override("movie.mp4", std::vector<uint8_t>(data, data + size));
  MovieOpenOptions options;
  options.files = &files;
  options.path = "movie.mp4";
  options.audio = sound.audio;
  options.target_width = 32;
  options.target_height = 24;
  options.decoders = decoders;
  options.wait_for_pictures = true;
  auto source = open_movie(options, true);
  if (!source.ok()) return 0;
  // One 25 fps frame of sound (48 kHz stereo) with each picture.
  std::vector<float> mixed(2 * 1920);
  for (int i = 0; i < 400; ++i) {
    auto picture = (*source)->next_frame(std::chrono::milliseconds(40));
    sound.mixer->render(mixed);
    if (!picture.ok()) break;
    auto finished = (*source)->is_finished();
    if (!finished.ok() || *finished) break;
  }
  (*source)->stop();
  return 0;
}
