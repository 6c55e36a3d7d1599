// `zantho-media framemd5` against `ffmpeg -threads 1 -flags bitexact -f framemd5`
// on a 1280x720 WMV2 clip at 4 Mb/s, the whole path a user runs: reading,
// decoding, hashing and printing every picture. Each tool runs as its own
// process on the clip and on its first half (the same pictures, copied out of
// it), and the difference between the two is taken: what is left is the cost
// of the second half's pictures, without either tool's start-up or opening
// (ffmpeg's includes decoding pictures to probe the file). CPU time of the
// child processes; the four runs of a round follow each other, and the median
// of seven rounds' differences is printed. The clips are made with ffmpeg in a
// folder of this run; without ffmpeg the benchmark is skipped.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 400;  // the whole clip; its first half is the other run
constexpr int kRounds = 7;

double children_cpu_ms() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

// CPU milliseconds of one run of `cmd` (its output thrown away), or -1.
double run_ms(const std::string& cmd) {
  const double before = children_cpu_ms();
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return -1;
  return children_cpu_ms() - before;
}

std::string ours(const fs::path& clip) { return "'" ZANTHO_MEDIA_TOOL "' framemd5 '" + clip.string() + "'"; }
std::string peer(const fs::path& clip) {
  return "ffmpeg -nostdin -v error -threads 1 -flags bitexact -i '" + clip.string() +
         "' -an -fps_mode passthrough -f framemd5 -";
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("zantho-bench-framemd5-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path whole = dir / "clip720.wmv", half = dir / "clip720_half.wmv";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                           std::to_string(kPictures) + " -c:v wmv2 -b:v 4M -g 50 '" + whole.string() +
                           "' && ffmpeg -nostdin -v error -y -i '" + whole.string() + "' -c copy -frames:v " +
                           std::to_string(kPictures / 2) + " '" + half.string() + "'";
  if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) {
    std::printf("framemd5_tool: skipped (ffmpeg is not installed)\n");
    fs::remove_all(dir);
    return 0;
  }
  std::array<std::array<double, kRounds>, 2> diffs{};  // [ours, peer][round]
  double whole_ms[2] = {1e30, 1e30};
  for (int round = 0; round < kRounds; ++round) {
    const std::string cmds[2][2] = {{ours(half), ours(whole)}, {peer(half), peer(whole)}};
    for (int who = 0; who < 2; ++who) {
      const double h = run_ms(cmds[who][0]), w = run_ms(cmds[who][1]);
      if (h < 0 || w < 0) {
        std::printf("framemd5_tool: failed\n");
        fs::remove_all(dir);
        return 1;
      }
      diffs[size_t(who)][size_t(round)] = w - h;
      whole_ms[who] = std::min(whole_ms[who], w);
    }
  }
  fs::remove_all(dir);
  auto median = [](std::array<double, kRounds> v) {
    std::sort(v.begin(), v.end());
    return v[kRounds / 2];
  };
  const double ours_ms = median(diffs[0]), peer_ms = median(diffs[1]);
  std::printf("framemd5_tool: WMV2 1280x720 4 Mb/s, CPU time of %d pictures (a %d-picture run less a %d-picture "
              "run), median of %d rounds\n",
              kPictures / 2, kPictures, kPictures / 2, kRounds);
  std::printf("fastest whole runs: zantho-media %.1f ms, ffmpeg %.1f ms\n", whole_ms[0], whole_ms[1]);
  std::printf("ours %.1f ms, ffmpeg -threads 1 %.1f ms, ratio %.2f\n", ours_ms, peer_ms, ours_ms / peer_ms);
  return 0;
}
