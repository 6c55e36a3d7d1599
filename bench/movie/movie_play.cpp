// The whole play path of a 1280x720 movie as a user runs it: a headless game
// plays an H.264 MP4 and an MPEG-2 movie at their frame rate, and each shown
// frame is decoded, converted, scaled, uploaded and drawn. Our CPU time per
// shown frame against `ffmpeg -threads 1` decoding the same file to RGBA at
// the same size (its own -benchmark figure, without its start-up). The same
// game stepped for as many frames showing a still 1280x720 picture of the clip
// full screen (the same draw as the movie's, which ffmpeg does not do) is timed
// too and taken out, so what is left is decode, convert, scale and upload.
// On Mesa's software driver the draw's pixel work costs several times the
// movie's own, varies from run to run, and its rasterising threads share the
// cores, caches and memory bandwidth with the threads being timed. So the game
// is also played on a device that keeps each upload in memory (the copy a
// driver makes) and draws nothing: that figure is printed last. The figures on
// the GL driver (with and without its rasterising threads counted, and with an
// empty scene taken out instead, the movie's draw counted against us) come
// first. Each clip has a folder of its own: a movie name is tried as .mp4
// first, so an MPEG clip beside an MP4 one would play the MP4. The clips are
// made with ffmpeg when the benchmark starts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "../support/ffmpeg_peer.hpp"
#include "../support/memory_device.hpp"
#include "host/host_surface.hpp"
#include "host/ios_host.hpp"
#include "pack_writer.hpp"
#include "picture_encoder.hpp"
#include "platform/host.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 25;
constexpr int kPictures = kSeconds * kRate;
constexpr uint32_t kFrameMs = 1000 / kRate;
constexpr int kRounds = 5;
constexpr uint16_t kWidth = 1280, kHeight = 720;

enum class Scene { Empty, Still, Movie };

bool make_clip(const std::filesystem::path& out, const std::string& codec_args) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=" +
                    std::to_string(kRate) + ":duration=" + std::to_string(kSeconds) + " " + codec_args + " '" +
                    out.string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// A 1280x720 picture in the game's pack for the still scene: a picture of the
// clip itself, so both draws sample the same kind of content.
bool write_still(const std::filesystem::path& dir, const std::string& clip) {
  const auto raw = dir / "still.rgba";
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -ss 2 -i '" + (dir / clip).string() +
                          "' -frames:v 1 -vf scale=1280:720 -f rawvideo -pix_fmt rgba '" + raw.string() + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(raw, std::ios::binary);
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  if (!in.read(reinterpret_cast<char*>(rgba.data()), std::streamsize(rgba.size()))) return false;
  zantho::picture::EncodeOptions o;
  o.texture_type = 1;
  o.width = kWidth;
  o.height = kHeight;
  auto pack = zantho::pack::build_pack(
      {{"still", zantho::picture::encode(o, zantho::picture::stored_from_rgba(1, rgba))}});
  if (!pack.ok()) return false;
  std::ofstream(dir / "data.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack->data()), std::streamsize(pack->size()));
  return true;
}

// CPU milliseconds so far of the software GL driver's rasterising threads
// (Mesa's llvmpipe names them "llvmpipe-N"): the draw's pixel work, which runs
// on a GPU elsewhere and which ffmpeg does not do. Read from the kernel's
// per-thread run time; 0 with a driver that has no such threads.
double driver_threads_ms() {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("llvmpipe", 0) != 0) continue;
    std::ifstream stat(task.path() / "schedstat");
    double run_ns = 0;
    if (stat >> run_ns) ns += run_ns;
  }
  return ns / 1e6;
}

// Our CPU milliseconds for as many frames as the movie has pictures (and two
// more), on a 1280x720 screen: all of it, and without the driver's rasterising
// threads. -1 on failure.
struct PlayMs {
  double all = -1, own = -1;
};

enum class Device { Gl, Memory };

PlayMs play_ms(const std::filesystem::path& dir, Scene scene, const std::string& movie, Device device = Device::Gl) {
  std::string body;
  if (scene == Scene::Movie) body = "  push_string \"" + movie + "\"\n  push_nil\n  syscall Movie\n";
  if (scene == Scene::Still)
    body =
        "  push_i8 1\n  push_string \"data/still\"\n  syscall GraphLoad\n"
        "  push_i8 1\n  push_i8 1\n  push_i16 0\n  push_i16 0\n  syscall PrimSetSprt\n"
        "  push_i8 1\n  push_i8 0\n  syscall PrimGroupIn\n  push_i8 1\n  push_i8 1\n  syscall PrimSetDraw\n";
  auto bytes = zantho::hcbasm::assemble(
      ".title \"bench\"\n.screen_mode 8\n.syscall ThreadNext 0\n.syscall Movie 2\n.syscall GraphLoad 2\n"
      ".syscall PrimSetSprt 4\n.syscall PrimGroupIn 2\n.syscall PrimSetDraw 2\n.func main 0 0\n" +
          body + "loop:\n  syscall ThreadNext\n  jmp loop\n",
      zantho::Nls::UTF8);
  if (!bytes.ok()) return {};
  std::ofstream(dir / "game.hcb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  zantho::HostSurface surface = zantho::platform::headless_host();
  // As the player's headless runs: the mix follows the frames and a due
  // picture still being decoded is waited for, so every picture is shown.
  surface.audio = zantho::HostSurface::Audio::Frames;
  if (device == Device::Memory)
    surface.make_surface = [](uint32_t w, uint32_t h,
                              const std::string&) -> zantho::Result<std::unique_ptr<zantho::render::HostSurface>> {
      return std::unique_ptr<zantho::render::HostSurface>(std::make_unique<zantho::bench::MemorySurface>(w, h));
    };
  void* engine = zantho_ios_create(&surface, kWidth, kHeight, dir.c_str(), "utf8", 1.0);
  if (!engine) return {};
  // The still picture's loading and first upload are not the draw's work: the
  // scenes without a movie are timed from their third frame on.
  if (scene != Scene::Movie)
    for (int i = 0; i < 2; ++i) zantho_ios_step(engine, kFrameMs);
  const double start = zantho::bench::cpu_ms(), driver_start = driver_threads_ms();
  for (int i = 0; i < kPictures + 2; ++i) zantho_ios_step(engine, kFrameMs);
  const double all = zantho::bench::cpu_ms() - start;
  const double own = all - (driver_threads_ms() - driver_start);
  zantho_ios_destroy(engine);
  return {all, own};
}

}  // namespace

int main() {
  // A folder of this run's own: runs side by side must not remove each other's clips.
  const auto root = std::filesystem::temp_directory_path() / ("zantho-bench-movie-play-" + std::to_string(getpid()));
  struct Case {
    const char* name;
    const char* codec_args;
  };
  const Case cases[] = {
      {"clip.mp4", "-c:v libx264 -preset medium -crf 23 -bf 3 -pix_fmt yuv420p"},
      {"clip.mpg", "-c:v mpeg2video -q:v 4 -g 12 -bf 2 -f vob"},
  };
  double totals[4] = {}, peer_total = 0;
  for (const auto& c : cases) {
    const auto dir = root / (std::string(c.name) + ".d");
    std::filesystem::create_directories(dir);
    if (!make_clip(dir / c.name, c.codec_args) || !write_still(dir, c.name)) {
      std::fprintf(stderr, "could not make %s\n", c.name);
      return 1;
    }
    // Best of five on each side, the runs alternating: the first play also
    // pays one-off costs (the GL driver compiling its shaders) that vary by
    // whether the driver's shader cache already holds them.
    PlayMs empty, still, movie, mem_still, mem_movie;
    double peer = -1;
    auto best = [](double& b, double v) { b = b < 0 ? v : std::min(b, v); };
    auto best_play = [&](PlayMs& b, PlayMs v) { best(b.all, v.all), best(b.own, v.own); };
    bool failed = false;
    for (int round = 0; round < kRounds && !failed; ++round) {
      const PlayMs e = play_ms(dir, Scene::Empty, c.name);
      const PlayMs s = play_ms(dir, Scene::Still, c.name);
      const PlayMs m = play_ms(dir, Scene::Movie, c.name);
      const PlayMs ms = play_ms(dir, Scene::Still, c.name, Device::Memory);
      const PlayMs mm = play_ms(dir, Scene::Movie, c.name, Device::Memory);
      const double d = zantho::bench::ffmpeg_decode_ms((dir / c.name).string(),
                                                       "-an -vf scale=1280:720 -pix_fmt rgba -f null -");
      failed = e.all < 0 || s.all < 0 || m.all < 0 || ms.all < 0 || mm.all < 0 || d < 0;
      best_play(empty, e), best_play(still, s), best_play(movie, m), best(peer, d);
      best_play(mem_still, ms), best_play(mem_movie, mm);
    }
    if (failed) {
      std::fprintf(stderr, "%s: a run failed\n", c.name);
      return 1;
    }
    const auto per_frame = [](double ms) { return ms * 1000 / kPictures; };
    std::printf("%s 1280x720, %d pictures, ffmpeg -threads 1 %.0f us/frame; zantho:\n", c.name, kPictures,
                per_frame(peer));
    std::printf("  empty scene taken out (the movie's draw counted)        %6.0f us/frame\n",
                per_frame(movie.all - empty.all));
    std::printf("  still picture's draw taken out                          %6.0f us/frame\n",
                per_frame(movie.all - still.all));
    std::printf("  the same, the driver's rasterising threads not counted  %6.0f us/frame\n",
                per_frame(movie.own - still.own));
    std::printf("  on a device that keeps uploads in memory, draws nothing  %6.0f us/frame\n",
                per_frame(mem_movie.all - mem_still.all));
    totals[0] += movie.all - empty.all;
    totals[1] += movie.all - still.all;
    totals[2] += movie.own - still.own;
    totals[3] += mem_movie.all - mem_still.all;
    peer_total += peer;
  }
  std::filesystem::remove_all(root);
  std::printf("ratio with the empty scene taken out (zantho / ffmpeg): %.2f\n", totals[0] / peer_total);
  std::printf("ratio with the still picture's draw taken out: %.2f\n", totals[1] / peer_total);
  std::printf("ratio without the driver's rasterising threads: %.2f\n", totals[2] / peer_total);
  // Last, like with like: decode, convert, scale and upload against ffmpeg's
  // decode and convert; no draw on either side, and none sharing the cores.
  std::printf("ratio (zantho / ffmpeg, no draw on either side, lower is better): %.2f\n", totals[3] / peer_total);
  return 0;
}
