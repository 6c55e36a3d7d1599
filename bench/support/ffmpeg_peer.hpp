// Timing shared by the codec benchmarks: our CPU time around a decode, and
// `ffmpeg -threads 1` decoding the same file as its own -benchmark line reports
// it (which leaves out ffmpeg's start-up).
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zantho::bench {

inline double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// ffmpeg's "bench: utime=...s stime=...s" for decoding FILE with OUTPUT_ARGS
// (e.g. "-an -f null -"); milliseconds, or -1 when ffmpeg fails. `frames`,
// when given, takes the last "frame=" count of ffmpeg's progress report.
inline double ffmpeg_decode_ms(const std::string& file, const std::string& output_args, int* frames = nullptr) {
  std::string cmd = "ffmpeg -nostdin -benchmark -threads 1 -i '" + file + "' " + output_args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[4096];
  double utime = -1, stime = 0;
  while (std::fgets(line, sizeof line, p)) {
    if (frames)
      for (const char* f = std::strstr(line, "frame="); f; f = std::strstr(f + 6, "frame="))
        *frames = std::atoi(f + 6);
    const char* u = std::strstr(line, "bench: utime=");
    if (!u) continue;
    utime = std::atof(u + 13);
    if (const char* s = std::strstr(line, "stime=")) stime = std::atof(s + 6);
  }
  if (pclose(p) != 0 || utime < 0) return -1;
  return (utime + stime) * 1000.0;
}

}  // namespace zantho::bench
