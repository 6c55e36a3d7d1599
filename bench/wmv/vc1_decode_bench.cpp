// Decode time of ladybug.wmv's video (VC-1 Advanced, 512x288, I/P/B, 301
// pictures): our ASF reader and VC-1 decoder against `ffmpeg -threads 1`
// reading and decoding the same video in the same run. Both figures are CPU
// time of the decoding itself: ffmpeg's own -benchmark report (which leaves
// out its start-up) and our process CPU time around the decode loop. Without
// the shared test vectors or ffmpeg the benchmark is skipped.
#include <unistd.h>

#include <algorithm>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "asf/asf_wmv2_decoder.hpp"

namespace {

namespace fs = std::filesystem;

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Opens the file and decodes every picture; returns milliseconds, or -1.
double ours(const fs::path& file, int& pictures) {
  const double start = cpu_ms();
  auto src = zantho::asf::FileSource::open(file.string());
  if (!src) return -1;
  auto dec = zantho::asf::AsfWmv2Decoder::open(std::move(src.value()));
  if (!dec) {
    std::fprintf(stderr, "open: %s\n", dec.error().to_string().c_str());
    return -1;
  }
  pictures = 0;
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      std::fprintf(stderr, "decode: %s\n", r.error().to_string().c_str());
      return -1;
    }
    if (!r.value()) break;
    ++pictures;
  }
  return cpu_ms() - start;
}

// ffmpeg's "bench: utime=...s stime=...s" line.
double peer(const fs::path& file) {
  std::string cmd = "ffmpeg -nostdin -benchmark -threads 1 -i '" + file.string() + "' -an -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  double utime = -1, stime = 0;
  while (std::fgets(line, sizeof line, p)) {
    const char* u = std::strstr(line, "bench: utime=");
    if (!u) continue;
    utime = std::atof(u + 13);
    if (const char* s = std::strstr(line, "stime=")) stime = std::atof(s + 6);
  }
  if (pclose(p) != 0 || utime < 0) return -1;
  return (utime + stime) * 1000.0;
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
  int pictures = 0;
  for (int run = 0; run < 5; ++run) {
    double a = ours(clip, pictures);
    double b = peer(clip);
    if (a < 0 || b < 0) {
      std::printf("vc1_decode: failed\n");
      return 1;
    }
    best_ours = std::min(best_ours, a);
    best_peer = std::min(best_peer, b);
  }
  std::printf("vc1_decode: ladybug.wmv video, 512x288, %d pictures, CPU time, best of 5\n", pictures);
  std::printf("ours %.1f ms, ffmpeg -threads 1 %.1f ms, ratio %.2f\n", best_ours, best_peer, best_ours / best_peer);
  return 0;
}
