/*
 * Writes and reads ffmpeg framemd5 text. The header describes one rawvideo stream. Each frame line
 * repeats pts as dts with a duration of 1. The reader keeps the last comma-separated field of each
 * non-comment line.
 */
#include "framemd5.hpp"

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "md5.hpp"

namespace zantho::tool {

void write_framemd5_header(std::FILE* out, int tb_num, int tb_den, uint32_t width, uint32_t height,
                           uint32_t sar_num, uint32_t sar_den) {
  std::fprintf(out,
               "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: %d/%d\n#media_type 0: video\n"
               "#codec_id 0: rawvideo\n#dimensions 0: %ux%u\n#sar 0: %u/%u\n"
               "#stream#, dts,        pts, duration,     size, hash\n",
               tb_num, tb_den, width, height, sar_num, sar_den);
}

void write_framemd5_line(std::FILE* out, int64_t pts, size_t size, const std::string& md5_hex) {
  // The dts, pts, duration and size columns are padded to widths 10, 10, 8 and 8.
  std::fprintf(out, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8zu, %s\n", pts, pts, 1, size, md5_hex.c_str());
}

void write_framemd5_line(std::FILE* out, int64_t pts, std::span<const uint8_t> frame) {
  write_framemd5_line(out, pts, frame.size(), Md5::hex(frame));
}

std::vector<std::string> read_framemd5_hashes(const std::string& path) {
  std::vector<std::string> hashes;
  // A file that cannot be opened makes the first getline fail, so the result is an empty list.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is taken as the last field, so a line with extra columns still yields it; a line
    // without a comma is skipped.
    auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string h = line.substr(comma + 1);
    while (!h.empty() && (h.front() == ' ')) h.erase(h.begin());
    while (!h.empty() && (h.back() == ' ' || h.back() == '\r')) h.pop_back();
    hashes.push_back(h);
  }
  return hashes;
}

}  // namespace zantho::tool
