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

#include "mpeg2_decoder/video/decoder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time since t0, converted to milliseconds as a double so sub-millisecond
// runs still register.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Returns the std::system status, and callers only test it against 0, so any nonzero result counts
// as failure.
int run(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  // The frame count comes from the first argument, floored at 10, so "3" or a non-numeric argument
  // (atoi gives 0) both become 10; with no argument it is 120.
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  // A missing ffmpeg exits with status 0, so the run counts as skipped rather than failed.
  if (run("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::printf("bench_mpeg2_decode: ffmpeg not installed, skipped\n");
    return 0;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zantho_bench_mpeg2";
  std::filesystem::create_directories(dir);
  std::filesystem::path clip = dir / "clip720.m2v";
  // -bf 2 puts up to two B pictures between references, and -g 12 starts a new group every 12
  // frames.
  std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                     std::to_string(frames) + " -c:v mpeg2video -bf 2 -g 12 -b:v 6M -f mpeg2video '" +
                     clip.string() + "'";
  if (run(make) != 0) {
    std::printf("bench_mpeg2_decode: could not make the clip, skipped\n");
    return 0;
  }
  std::ifstream in(clip, std::ios::binary);
  std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // Best of five runs for each side.
  double ours = 1e30, peer = 1e30;
  size_t decoded = 0;
  for (int rep = 0; rep < 5; ++rep) {
    auto t0 = Clock::now();
    zantho::mpeg2::Decoder dec;
    decoded = 0;
    // Feeds the stream in 64 KiB pieces with a shorter last one; for example, 200000 bytes go in
    // as three 65536-byte chunks and a 3392-byte tail.
    for (size_t i = 0; i < data.size(); i += 65536) {
      auto r = dec.decode_shared(std::span(data).subspan(i, std::min<size_t>(65536, data.size() - i)));
      // A chunk that fails adds nothing, and decoded was reset above, so the printed count is from
      // the last repetition only.
      if (r.ok()) decoded += r->size();
    }
    // Adds the pictures handed back by the flush, so those not yet returned by decode_shared are
    // counted too.
    auto r = dec.flush_shared();
    if (r.ok()) decoded += r->size();
    // The timed span includes constructing the decoder; only the fastest of the five runs is kept.
    ours = std::min(ours, ms_since(t0));

    t0 = Clock::now();
    // This side's time includes process start-up, and its exit status is not checked.
    run("ffmpeg -hide_banner -loglevel error -threads 1 -i '" + clip.string() + "' -f null - > /dev/null 2>&1");
    peer = std::min(peer, ms_since(t0));
  }
  std::filesystem::remove_all(dir);
  std::printf("clip: 1280x720 MPEG-2, %d frames (%zu decoded), %zu bytes\n", frames, decoded, data.size());
  std::printf("zantho_mpeg2: %.1f ms\n", ours);
  std::printf("ffmpeg -threads 1: %.1f ms\n", peer);
  // A value below 1 means our decoder was faster.
  std::printf("ratio (ours / ffmpeg): %.3f\n", ours / peer);
  return 0;
}
