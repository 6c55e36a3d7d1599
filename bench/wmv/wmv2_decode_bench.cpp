// Decode time of a 1280x720 WMV2 clip: our ASF reader and decoder against
// `ffmpeg -threads 1` decoding the same file in the same run. Both figures
// are CPU time of the decoding itself: ffmpeg's own -benchmark report
// (which leaves out its start-up) and our process CPU time around the
// decode loop. The clip is made at run time with ffmpeg; without ffmpeg the
// benchmark is skipped.
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "asf_video_timing.hpp"

namespace {

namespace fs = std::filesystem;

double ours(const fs::path& file, int& pictures) { return zantho::bench::asf_video_decode_ms(file, pictures); }
double peer(const fs::path& file) { return zantho::bench::ffmpeg_decode_ms(file.string(), "-an -f null -"); }

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("zantho-bench-wmv2-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path clip = dir / "clip720.wmv";
  std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 100 -c:v wmv2 "
                     "-qscale:v 4 -g 25 '" + clip.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::printf("wmv2_decode: skipped (ffmpeg is not installed)\n");
    fs::remove_all(dir);
    return 0;
  }
  double best_ours = 1e30, best_peer = 1e30;
  int pictures = 0;
  for (int run = 0; run < 5; ++run) {
    double a = ours(clip, pictures);
    double b = peer(clip);
    if (a < 0 || b < 0) {
      std::printf("wmv2_decode: failed\n");
      fs::remove_all(dir);
      return 1;
    }
    best_ours = std::min(best_ours, a);
    best_peer = std::min(best_peer, b);
  }
  fs::remove_all(dir);
  std::printf("wmv2_decode: 1280x720, %d pictures, CPU time, best of 5\n", pictures);
  std::printf("ours %.1f ms, ffmpeg -threads 1 %.1f ms, ratio %.2f\n", best_ours, best_peer, best_ours / best_peer);
  return 0;
}
