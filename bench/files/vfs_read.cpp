// Reading a large pack entry through the game file system, in 4 KiB and 64 KiB
// reads, against plain pread of the same bytes of the same file in the same run.
// Prints MB/s for both and the ratio (ours / pread) last.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/std_storage.hpp"
#include "files/vfs.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// The entry is 64 MiB, written below as 64 copies of a 1 MiB block, so both readers walk exactly
// this many bytes.
constexpr uint64_t kEntrySize = 64ull << 20;
constexpr int kRounds = 5;

// Bytes are divided by 2^20 before the seconds, so the printed MB are MiB: 64 MiB read in 0.5 s
// gives 128.
double mb_per_s(uint64_t bytes, Clock::duration d) {
  return double(bytes) / (1 << 20) / std::chrono::duration<double>(d).count();
}

// Touches one byte in every 512 of the buffer, starting at its first byte. This forces the data to
// be read without the sum costing much. Both sides sample the same file offsets only while their
// reads return the same sizes.
uint64_t checksum(const uint8_t* p, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; i += 512) s += p[i];
  return s;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zantho-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  const std::string name = "movie/big.mpg";
  // The pack layout is two 32-bit words (8 bytes), one 12-byte record of three words, then the
  // name and its NUL. For "movie/big.mpg" (13 characters) that is 8 + 12 + 14 = 34, the offset
  // where the entry's bytes begin.
  const uint64_t data_offset = 8 + 12 + name.size() + 1;
  {
    std::ofstream out(dir / "data.bin", std::ios::binary);
    auto le32 = [&](uint32_t v) {
      char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
      out.write(b, 4);
    };
    // The five little-endian words take the 20 bytes counted in data_offset; the fourth and fifth
    // hold the entry's offset and size.
    le32(1);
    le32(static_cast<uint32_t>(name.size() + 1));
    le32(0);
    le32(static_cast<uint32_t>(data_offset));
    le32(static_cast<uint32_t>(kEntrySize));
    out.write(name.c_str(), static_cast<std::streamsize>(name.size() + 1));
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + 7);
    // Written straight after the name, so the entry's bytes start at data_offset.
    for (uint64_t w = 0; w < kEntrySize; w += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  auto vfs = zantho::Vfs::from_dir(zantho::Nls::UTF8, zantho::StdDir::create(dir.string()));
  if (!vfs) {
    std::fprintf(stderr, "mount failed: %s\n", vfs.error().to_string().c_str());
    return 1;
  }
  // A raw descriptor on the same pack file, for the pread side.
  int fd = ::open((dir / "data.bin").c_str(), O_RDONLY | O_CLOEXEC);

  double ratio_sum = 0;
  int ratio_n = 0;
  for (size_t chunk : {size_t(4096), size_t(65536)}) {
    std::vector<uint8_t> buf(chunk);
    double best_ours = 0, best_peer = 0;
    uint64_t sum_ours = 0, sum_peer = 0;
    for (int round = 0; round < kRounds; ++round) {
      // A fresh stream each round, so every round reads the entry from its start.
      auto s = vfs->open_stream_with_len("data/" + name);
      if (!s) {
        std::fprintf(stderr, "open failed: %s\n", s.error().to_string().c_str());
        return 1;
      }
      auto t0 = Clock::now();
      uint64_t total = 0, sum = 0;
      while (true) {
        auto n = s->stream->read(buf);
        // Stops on an error as well as at end of stream; the size check below then turns a stream
        // that ended early into a failure.
        if (!n || *n == 0) break;
        sum += checksum(buf.data(), *n);
        total += *n;
      }
      auto d = Clock::now() - t0;
      if (total != kEntrySize) {
        std::fprintf(stderr, "short read through the file system\n");
        return 1;
      }
      // The fastest of the kRounds rounds is kept, for both sides alike.
      best_ours = std::max(best_ours, mb_per_s(total, d));
      sum_ours = sum;

      t0 = Clock::now();
      total = 0;
      sum = 0;
      while (total < kEntrySize) {
        // Reads the same byte range as the stream, the last read trimmed to what is left.
        ssize_t n = ::pread(fd, buf.data(), std::min<uint64_t>(chunk, kEntrySize - total), off_t(data_offset + total));
        if (n <= 0) break;
        sum += checksum(buf.data(), size_t(n));
        total += uint64_t(n);
      }
      d = Clock::now() - t0;
      best_peer = std::max(best_peer, mb_per_s(total, d));
      sum_peer = sum;
    }
    // Only the last round's sums are compared.
    if (sum_ours != sum_peer) {
      std::fprintf(stderr, "the two reads saw different bytes\n");
      return 1;
    }
    double ratio = best_ours / best_peer;
    ratio_sum += ratio;
    ++ratio_n;
    std::printf("vfs_read %zu KiB reads of a 64 MiB entry: zantho %.0f MB/s, pread %.0f MB/s, ratio %.3f\n",
                chunk / 1024, best_ours, best_peer, ratio);
  }
  ::close(fd);
  fs::remove_all(dir);
  // The plain mean of the 4 KiB ratio and the 64 KiB ratio.
  std::printf("zantho/pread ratio (mean of 4 KiB and 64 KiB): %.3f\n", ratio_sum / ratio_n);
  return 0;
}
