// The whole play path of a 1280x720 movie as a user runs it: a headless game
// plays an H.264 MP4 and an MPEG-2 movie at their frame rate, and each shown
// frame is decoded, converted, scaled, uploaded and drawn. Our CPU time per
// shown frame against `ffmpeg -threads 1` decoding the same file to RGBA at
// the same size (its own -benchmark figure, without its start-up). The same
// game stepped for as many frames without a movie is timed too and taken out,
// so the frame loop and the empty scene's draw do not count against us. The
// clips are made with ffmpeg when the benchmark starts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/ffmpeg_peer.hpp"
#include "host/host_surface.hpp"
#include "host/ios_host.hpp"
#include "platform/host.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {

constexpr int kSeconds = 5;
constexpr int kRate = 25;
constexpr int kPictures = kSeconds * kRate;
constexpr uint32_t kFrameMs = 1000 / kRate;
constexpr int kRounds = 3;

bool make_clip(const std::filesystem::path& out, const std::string& codec_args) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=" +
                    std::to_string(kRate) + ":duration=" + std::to_string(kSeconds) + " " + codec_args + " '" +
                    out.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// Our CPU milliseconds for the frames that show the movie (no movie when the
// name is empty); -1 on failure.
double play_ms(const std::filesystem::path& dir, const std::string& name) {
  const std::string start_movie =
      name.empty() ? std::string() : "  push_string \"" + name + "\"\n  push_nil\n  syscall Movie\n";
  auto bytes = zantho::hcbasm::assemble(".title \"bench\"\n.syscall ThreadNext 0\n.syscall Movie 2\n"
                                        ".func main 0 0\n" +
                                            start_movie + "loop:\n  syscall ThreadNext\n  jmp loop\n",
                                        zantho::Nls::UTF8);
  if (!bytes.ok()) return -1;
  std::ofstream(dir / "game.hcb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  zantho::HostSurface surface = zantho::platform::headless_host();
  void* engine = zantho_ios_create(&surface, 1280, 720, dir.c_str(), "utf8", 1.0);
  if (!engine) return -1;
  const double start = zantho::bench::cpu_ms();
  for (int i = 0; i < kPictures + 2; ++i) zantho_ios_step(engine, kFrameMs);
  const double ms = zantho::bench::cpu_ms() - start;
  zantho_ios_destroy(engine);
  return ms;
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "zantho-bench-movie-play";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* name;
    const char* codec_args;
  };
  const Case cases[] = {
      {"clip.mp4", "-c:v libx264 -preset medium -crf 23 -bf 3 -pix_fmt yuv420p"},
      {"clip.mpg", "-c:v mpeg2video -q:v 4 -g 12 -bf 2 -f vob"},
  };
  double ours_total = 0, peer_total = 0;
  for (const auto& c : cases) {
    if (!make_clip(dir / c.name, c.codec_args)) {
      std::fprintf(stderr, "ffmpeg could not make %s\n", c.name);
      return 1;
    }
    // Best of three on each side: the first play also pays one-off costs (the
    // GL driver compiling its shaders for the movie's draw) that vary by whether
    // the driver's shader cache already holds them.
    double frames_only = -1, ours = -1, peer = -1;
    for (int round = 0; round < kRounds; ++round) {
      const double empty = play_ms(dir, "");
      const double movie = play_ms(dir, c.name);
      const double decode = zantho::bench::ffmpeg_decode_ms((dir / c.name).string(),
                                                            "-an -vf scale=1280:720 -pix_fmt rgba -f null -");
      if (empty < 0 || movie < 0 || decode < 0) {
        frames_only = -1;
        break;
      }
      frames_only = round == 0 ? empty : std::min(frames_only, empty);
      ours = round == 0 ? movie : std::min(ours, movie);
      peer = round == 0 ? decode : std::min(peer, decode);
    }
    ours -= frames_only;
    if (frames_only < 0 || ours < 0 || peer < 0) {
      std::fprintf(stderr, "%s: a run failed\n", c.name);
      return 1;
    }
    std::printf("%s 1280x720, %d pictures: zantho %.0f us/frame, ffmpeg -threads 1 %.0f us/frame\n", c.name,
                kPictures, ours * 1000 / kPictures, peer * 1000 / kPictures);
    ours_total += ours;
    peer_total += peer;
  }
  std::filesystem::remove_all(dir);
  std::printf("ratio (zantho / ffmpeg, lower is better): %.2f\n", ours_total / peer_total);
  return 0;
}
