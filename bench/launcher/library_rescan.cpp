// A rescan of 200 game folders whose scripts are 8 MB each, against finding the same
// scripts and reading just their headers with plain reads, in the same run. The
// scripts are sparse files made in a temporary folder. Prints both times and the
// ratio (rescan / plain reads) last; a rescan that read whole scripts would be far
// slower than the plain reads.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_library.hpp"
#include "text_codec/text_codec.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kGames = 200;
constexpr uint64_t kScriptBytes = 8ull << 20;
constexpr int kRounds = 41;

// A script of kScriptBytes whose header and title sit at its end, as compiled scripts have them.
void write_script(const fs::path& path, const std::string& title_utf8) {
  const std::vector<uint8_t> title = zantho::text_codec::encode(zantho::Nls::ShiftJIS, title_utf8);
  std::string header("\x04\0\0\0" "\x10\0" "\x20\0" "\x00\0", 10);
  header.push_back(static_cast<char>(title.size()));
  header.append(title.begin(), title.end());
  header.append("\0\0\0\0", 4);
  const uint32_t h = static_cast<uint32_t>(kScriptBytes - header.size());
  std::ofstream out(path, std::ios::binary);
  const char offset[4] = {char(h), char(h >> 8), char(h >> 16), char(h >> 24)};
  out.write(offset, 4);
  out.seekp(h);  // the code in between stays a hole
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The peer: list the games folder, find each folder's script, read its offset and header.
size_t read_headers(const fs::path& games) {
  size_t title_bytes = 0;
  for (const std::string& game : names_in(games)) {
    for (const std::string& name : names_in(games / game)) {
      if (!name.ends_with(".hcb")) continue;
      const int fd = ::open((games / game / name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      uint8_t head[4];
      if (::pread(fd, head, 4, 0) == 4) {
        const uint32_t h = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
        uint8_t header[266];
        const ssize_t n = ::pread(fd, header, sizeof header, h);
        if (n > 11) title_bytes += std::min<size_t>(header[10], size_t(n) - 11);
      }
      ::close(fd);
      break;
    }
  }
  return title_bytes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "zantho-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const zantho::launcher::LibraryPaths paths{dir / "zantho", dir / "library.json"};
  for (int i = 0; i < kGames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "game%03d", i);
    fs::create_directories(paths.gamesDir / name);
    write_script(paths.gamesDir / name / "main.hcb", "ゲーム " + std::to_string(i));
  }
  zantho::launcher::GameLibrary library(paths);  // the first scan, which also warms the caches
  if (library.games().size() != kGames || library.games()[0].title.rfind("ゲーム", 0) != 0) {
    std::fprintf(stderr, "library_rescan: the rescan found %zu games\n", library.games().size());
    return 1;
  }
  if (read_headers(paths.gamesDir) == 0) {
    std::fprintf(stderr, "library_rescan: the plain reads found no titles\n");
    return 1;
  }
  std::vector<double> ours, peer;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    library.rescanFromDocuments();
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    t0 = Clock::now();
    volatile size_t sink = read_headers(paths.gamesDir);
    (void)sink;
    peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  fs::remove_all(dir);
  const double a = median(ours), b = median(peer);
  std::printf("library_rescan of %d games with 8 MB scripts: rescan %.2f ms, plain header reads %.2f ms\n", kGames, a, b);
  std::printf("rescan/plain-reads ratio: %.3f\n", a / b);
  return 0;
}
