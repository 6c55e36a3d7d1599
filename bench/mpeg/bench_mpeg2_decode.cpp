// Cost of a 1280x720 MPEG-2 clip with B pictures against `ffmpeg -threads 1` on
// the same file in the same run, twice:
//  - the bare decoder, fed 64 KiB chunks in this process, against ffmpeg
//    decoding to the null muxer;
//  - the whole tool path a user runs, `zantho-media framemd5` against
//    `ffmpeg -threads 1 -f framemd5`, on the elementary stream and on the same
//    video in a program stream.
// Both tools run as child processes and are measured in CPU time. Start-up is
// taken out on both sides alike: each tool also runs on a one-picture clip of
// the same kind, and that figure is subtracted, leaving the cost of the other
// pictures (demuxing, decoding, copying and hashing included).
// The clips are made at run time with ffmpeg; without ffmpeg the benchmark is skipped.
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
#include <unistd.h>

#include "mpeg/video/decoder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 7;  // best of, interleaved

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// User plus system CPU time, in ms, of this process or of its waited-for children.
// CPU time rather than wall time: the machine is shared.
double cpu_ms(int who) {
  rusage u{};
  getrusage(who, &u);
  return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
         (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

// CPU time of one child command; exits on its failure, as a figure of a failed
// run would mean nothing.
double child_cpu_ms(const std::string& cmd) {
  double c0 = cpu_ms(RUSAGE_CHILDREN);
  if (run(cmd) != 0) {
    std::printf("bench_mpeg2_decode: failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return cpu_ms(RUSAGE_CHILDREN) - c0;
}

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

bool make_clips(const fs::path& dir, int frames, const std::string& stem) {
  std::string src = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v ";
  std::string enc = " -c:v mpeg2video -bf 2 -g 12 -b:v 6M -f mpeg2video ";
  fs::path es = dir / (stem + ".m2v"), ps = dir / (stem + ".mpg");
  return run(src + std::to_string(frames) + enc + quote(es)) == 0 &&
         run("ffmpeg -hide_banner -loglevel error -y -i " + quote(es) + " -c copy -f vob " + quote(ps)) == 0;
}

// The bare decoder over the whole clip in this process; returns the pictures.
size_t decode_in_process(const std::vector<uint8_t>& data) {
  zantho::mpeg2::Decoder dec;
  size_t decoded = 0;
  for (size_t i = 0; i < data.size(); i += 65536) {
    auto r = dec.decode_shared(std::span(data).subspan(i, std::min<size_t>(65536, data.size() - i)));
    if (r.ok()) decoded += r->size();
  }
  auto r = dec.flush_shared();
  if (r.ok()) decoded += r->size();
  return decoded;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  const std::string media = argc > 2 ? argv[2] : ZANTHO_MEDIA_EXE;
  if (run("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::printf("bench_mpeg2_decode: ffmpeg not installed, skipped\n");
    return 0;
  }
  if (!fs::exists(media)) {
    std::printf("bench_mpeg2_decode: %s not built, skipped\n", media.c_str());
    return 0;
  }
  // A folder of this run's own: runs side by side must not remove each other's clips.
  fs::path dir = fs::temp_directory_path() / ("zantho_bench_mpeg2_" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (!make_clips(dir, frames, "clip") || !make_clips(dir, 1, "one")) {
    std::printf("bench_mpeg2_decode: could not make the clips, skipped\n");
    return 0;
  }
  std::ifstream in(dir / "clip.m2v", std::ios::binary);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  const std::string ffmpeg = "ffmpeg -hide_banner -loglevel error -threads 1 -i ";
  auto ours_cmd = [&](const std::string& file) {
    return "'" + media + "' framemd5 " + quote(dir / file) + " > /dev/null";
  };
  auto peer_cmd = [&](const std::string& file) { return ffmpeg + quote(dir / file) + " -f framemd5 - > /dev/null"; };

  double dec_ours = 1e30, dec_wall = 1e30, dec_peer = 1e30, dec_peer_one = 1e30;
  // [0] elementary stream, [1] program stream; full clip and one-picture clip.
  double tool_ours[2] = {1e30, 1e30}, tool_ours_one[2] = {1e30, 1e30};
  double tool_peer[2] = {1e30, 1e30}, tool_peer_one[2] = {1e30, 1e30};
  const char* ext[2] = {".m2v", ".mpg"};
  size_t decoded = 0;
  for (int rep = 0; rep < kRuns; ++rep) {
    double c0 = cpu_ms(RUSAGE_SELF);
    auto t0 = Clock::now();
    decoded = decode_in_process(data);
    dec_wall = std::min(dec_wall, ms_since(t0));
    dec_ours = std::min(dec_ours, cpu_ms(RUSAGE_SELF) - c0);
    dec_peer = std::min(dec_peer, child_cpu_ms(ffmpeg + quote(dir / "clip.m2v") + " -f null - > /dev/null 2>&1"));
    dec_peer_one =
        std::min(dec_peer_one, child_cpu_ms(ffmpeg + quote(dir / "one.m2v") + " -f null - > /dev/null 2>&1"));
    for (int k = 0; k < 2; ++k) {
      tool_ours[k] = std::min(tool_ours[k], child_cpu_ms(ours_cmd("clip" + std::string(ext[k]))));
      tool_peer[k] = std::min(tool_peer[k], child_cpu_ms(peer_cmd("clip" + std::string(ext[k]))));
      tool_ours_one[k] = std::min(tool_ours_one[k], child_cpu_ms(ours_cmd("one" + std::string(ext[k]))));
      tool_peer_one[k] = std::min(tool_peer_one[k], child_cpu_ms(peer_cmd("one" + std::string(ext[k]))));
    }
  }
  fs::remove_all(dir);

  std::printf("clip: 1280x720 MPEG-2, %d frames (%zu decoded), %zu bytes; best of %d runs, CPU time\n", frames,
              decoded, data.size(), kRuns);
  std::printf("decoder: zantho_mpeg2 %.1f ms (wall %.1f), ffmpeg -f null %.1f ms, its start-up (one-picture clip) "
              "%.1f ms\n",
              dec_ours, dec_wall, dec_peer, dec_peer_one);
  std::printf("ratio (ours / ffmpeg), decoder, start-up included on ffmpeg's side only: %.3f\n",
              dec_ours / std::max(1.0, dec_peer));
  const double dec_ratio = dec_ours / std::max(1.0, dec_peer - dec_peer_one);
  std::printf("ratio (ours / ffmpeg), decoder, ffmpeg's start-up taken out: %.3f\n", dec_ratio);
  double worst = 0;
  for (int k = 0; k < 2; ++k) {
    double ours = tool_ours[k] - tool_ours_one[k], peer = tool_peer[k] - tool_peer_one[k];
    double ratio = ours / std::max(1.0, peer);
    worst = std::max(worst, ratio);
    std::printf("framemd5 %s: zantho-media %.1f ms (one picture %.1f), ffmpeg %.1f ms (one picture %.1f); "
                "without start-up %.1f vs %.1f ms, ratio %.3f\n",
                k == 0 ? "elementary stream" : "program stream", tool_ours[k], tool_ours_one[k], tool_peer[k],
                tool_peer_one[k], ours, peer, ratio);
  }
  std::printf("ratio (ours / ffmpeg), framemd5 tool path, start-up taken out on both sides, worse of the two: %.3f\n",
              worst);
  return 0;
}
