// Decode time of ladybug.wmv's video (VC-1 Advanced, 512x288, I/P/B, 301
// pictures): our ASF reader and VC-1 decoder against `ffmpeg -threads 1`
// reading and decoding the same video in the same run. Both figures are CPU
// time of the decoding itself: ffmpeg's own -benchmark report (which leaves
// out its start-up) and our process CPU time around the decode loop. Without
// the shared test vectors or ffmpeg the benchmark is skipped.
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
double peer(const fs::path& file, int& frames) {
  return zantho::bench::ffmpeg_decode_ms(file.string(), "-an -f null -", &frames);
}

}  // namespace

int main() {
  const fs::path clip = fs::path(ZANTHO_SHARED_DIR) / "testvectors/wvc1-advanced/ladybug.wmv";
  if (!fs::exists(clip)) {
    std::printf("vc1_decode: skipped (shared test vectors absent)\n");
    return 0;
  }
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
    std::printf("vc1_decode: skipped (ffmpeg is not installed)\n");
    return 0;
  }
  double best_ours = 1e30, best_peer = 1e30;
  int pictures = 0, peer_frames = -1;
  for (int run = 0; run < 5; ++run) {
    double a = ours(clip, pictures);
    double b = peer(clip, peer_frames);
    if (a < 0 || b < 0) {
      std::printf("vc1_decode: failed\n");
      return 1;
    }
    best_ours = std::min(best_ours, a);
    best_peer = std::min(best_peer, b);
  }
  std::printf("vc1_decode: ladybug.wmv video, 512x288, CPU time, best of 5\n");
  if (peer_frames != pictures)
    std::printf("note: ffmpeg reported %d frames against our %d pictures\n", peer_frames, pictures);
  std::printf("ours %.1f ms (%d pictures), ffmpeg -threads 1 %.1f ms (%d frames), ratio %.2f\n", best_ours,
              pictures, best_peer, peer_frames, best_ours / best_peer);
  return 0;
}
