// Decode time of a 1280x720 MPEG-2 clip with B pictures: our decoder against
// `ffmpeg -threads 1` decoding the same file in the same run. The clip is made
// at run time with ffmpeg; without ffmpeg the benchmark is skipped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "mpeg/video/decoder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// User plus system CPU time, in ms, of this process or of its waited-for children.
// CPU time rather than wall time: the machine is shared, and ffmpeg's side also
// pays for its process start either way.
double cpu_ms(int who) {
  rusage u{};
  getrusage(who, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  if (run("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::printf("bench_mpeg2_decode: ffmpeg not installed, skipped\n");
    return 0;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zantho_bench_mpeg2";
  std::filesystem::create_directories(dir);
  std::filesystem::path clip = dir / "clip720.m2v";
  std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                     std::to_string(frames) + " -c:v mpeg2video -bf 2 -g 12 -b:v 6M -f mpeg2video '" +
                     clip.string() + "'";
  if (run(make) != 0) {
    std::printf("bench_mpeg2_decode: could not make the clip, skipped\n");
    return 0;
  }
  // A one-frame clip shows what ffmpeg spends starting up, for reference.
  std::filesystem::path one = dir / "one720.m2v";
  run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 "
      "-c:v mpeg2video -f mpeg2video '" + one.string() + "'");
  std::ifstream in(clip, std::ios::binary);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // Best of seven runs for each side, interleaved.
  double ours = 1e30, peer = 1e30, ours_wall = 1e30, peer_wall = 1e30, startup = 1e30;
  size_t decoded = 0;
  for (int rep = 0; rep < 7; ++rep) {
    double c0 = cpu_ms(RUSAGE_SELF);
    auto t0 = Clock::now();
    zantho::mpeg2::Decoder dec;
    decoded = 0;
    for (size_t i = 0; i < data.size(); i += 65536) {
      auto r = dec.decode_shared(std::span(data).subspan(i, std::min<size_t>(65536, data.size() - i)));
      if (r.ok()) decoded += r->size();
    }
    auto r = dec.flush_shared();
    if (r.ok()) decoded += r->size();
    ours_wall = std::min(ours_wall, ms_since(t0));
    ours = std::min(ours, cpu_ms(RUSAGE_SELF) - c0);

    c0 = cpu_ms(RUSAGE_CHILDREN);
    t0 = Clock::now();
    run("ffmpeg -hide_banner -loglevel error -threads 1 -i '" + clip.string() + "' -f null - > /dev/null 2>&1");
    peer_wall = std::min(peer_wall, ms_since(t0));
    peer = std::min(peer, cpu_ms(RUSAGE_CHILDREN) - c0);

    c0 = cpu_ms(RUSAGE_CHILDREN);
    run("ffmpeg -hide_banner -loglevel error -threads 1 -i '" + one.string() + "' -f null - > /dev/null 2>&1");
    startup = std::min(startup, cpu_ms(RUSAGE_CHILDREN) - c0);
  }
  std::filesystem::remove_all(dir);
  std::printf("clip: 1280x720 MPEG-2, %d frames (%zu decoded), %zu bytes\n", frames, decoded, data.size());
  std::printf("wall time: zantho_mpeg2 %.1f ms, ffmpeg %.1f ms\n", ours_wall, peer_wall);
  std::printf("zantho_mpeg2: %.1f ms CPU\n", ours);
  std::printf("ffmpeg -threads 1: %.1f ms CPU\n", peer);
  std::printf("ffmpeg on a one-frame clip (start-up): %.1f ms CPU; ratio without it: %.3f\n", startup,
              ours / std::max(1.0, peer - startup));
  std::printf("ratio (ours / ffmpeg): %.3f\n", ours / peer);
  return 0;
}
