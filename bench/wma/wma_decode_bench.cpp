// Decode time of WMA audio: our ASF reader and decoders against
// `ffmpeg -threads 1` decoding the same streams to float in the same run.
// Clips: 120 s of 44.1 kHz stereo WMA version 2 (made here with ffmpeg) and
// the WMA Pro soundtrack of the shared ladybug.wmv. Both figures are CPU time
// of the decoding itself: ffmpeg's own -benchmark report (which leaves out
// its start-up) and our process CPU time from opening the file to the last
// sample. Without ffmpeg the benchmark is skipped.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "asf/audio_decoder.hpp"
#include "support/ffmpeg_peer.hpp"

namespace {

namespace fs = std::filesystem;

using zantho::bench::cpu_ms;

// Opens the file and decodes every sample; returns milliseconds, or -1.
double ours(const fs::path& file, size_t& samples) {
  const double start = cpu_ms();
  auto src = zantho::asf::FileSource::open(file.string());
  if (!src) return -1;
  auto dec = zantho::asf::AsfWmaDecoder::open(std::move(src.value()));
  if (!dec) {
    std::fprintf(stderr, "open: %s\n", dec.error().to_string().c_str());
    return -1;
  }
  samples = 0;
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      std::fprintf(stderr, "decode: %s\n", r.error().to_string().c_str());
      return -1;
    }
    if (!r.value()) break;
    samples += r.value()->samples.size();
  }
  return cpu_ms() - start;
}

double peer(const fs::path& file) {
  return zantho::bench::ffmpeg_decode_ms(file.string(), "-vn -c:a pcm_f32le -f null -");
}

struct Figure {
  double ours = 1e30, peer = 1e30;
  size_t samples = 0;
};

bool measure(const fs::path& clip, Figure& f) {
  for (int run = 0; run < 5; ++run) {
    double a = ours(clip, f.samples);
    double b = peer(clip);
    if (a < 0 || b < 0) return false;
    f.ours = std::min(f.ours, a);
    f.peer = std::min(f.peer, b);
  }
  return true;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("zantho-bench-wma-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path v2 = dir / "music120.wma";
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=120,"
                     "aeval=val(0)*0.5+0.2*sin(2*PI*2500*t)+0.1*(random(0)-0.5)|val(0)*0.4+0.2*sin(2*PI*700*t)' "
                     "-ac 2 -c:a wmav2 -b:a 128k '" + v2.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::printf("wma_decode: skipped (ffmpeg is not installed)\n");
    fs::remove_all(dir);
    return 0;
  }
  const fs::path pro = fs::path(ZANTHO_SHARED_DIR) / "testvectors/wvc1-advanced/ladybug.wmv";
  Figure a, b;
  const bool ok_v2 = measure(v2, a);
  const bool ok_pro = fs::exists(pro) && measure(pro, b);
  fs::remove_all(dir);
  if (!ok_v2) {
    std::printf("wma_decode: failed\n");
    return 1;
  }
  std::printf("wma_decode: CPU time, best of 5\n");
  std::printf("WMA v2 120 s 44.1 kHz stereo 128k: %zu samples, ours %.1f ms, ffmpeg -threads 1 %.1f ms, ratio %.2f\n",
              a.samples, a.ours, a.peer, a.ours / a.peer);
  double our_total = a.ours, peer_total = a.peer;
  if (ok_pro) {
    std::printf("WMA Pro ladybug.wmv 12 s 44.1 kHz stereo: %zu samples, ours %.1f ms, ffmpeg -threads 1 %.1f ms, "
                "ratio %.2f\n",
                b.samples, b.ours, b.peer, b.ours / b.peer);
    our_total += b.ours;
    peer_total += b.peer;
  }
  std::printf("both: ours %.1f ms, ffmpeg %.1f ms, ratio %.2f\n", our_total, peer_total, our_total / peer_total);
  return 0;
}
