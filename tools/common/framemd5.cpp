#include "framemd5.hpp"

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "md5.hpp"

namespace zantho::tool {

void write_framemd5_header(std::FILE* out, int tb_num, int tb_den, uint32_t width, uint32_t height) {
  std::fprintf(out,
               "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: %d/%d\n#media_type 0: video\n"
               "#codec_id 0: rawvideo\n#dimensions 0: %ux%u\n#sar 0: 0/1\n"
               "#stream#, dts,        pts, duration,     size, hash\n",
               tb_num, tb_den, width, height);
}

void write_framemd5_line(std::FILE* out, int64_t pts, std::span<const uint8_t> frame) {
  std::fprintf(out, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8zu, %s\n", pts, pts, 1, frame.size(),
               Md5::hex(frame).c_str());
}

std::vector<std::string> read_framemd5_hashes(const std::string& path) {
  std::vector<std::string> hashes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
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
