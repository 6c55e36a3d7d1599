// ffmpeg's framemd5 text form (version 2), and a reader of reference files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace zantho::tool {

// Writes the header lines for one raw 4:2:0 video stream.
void write_framemd5_header(std::FILE* out, int tb_num, int tb_den, uint32_t width, uint32_t height,
                           uint32_t sar_num = 0, uint32_t sar_den = 1);
// Writes one frame line: "0,        pts,        pts,        1,     size, md5"
// (dts as pts: the frames are decoded pictures, one time unit long).
void write_framemd5_line(std::FILE* out, int64_t pts, size_t size, const std::string& md5_hex);
void write_framemd5_line(std::FILE* out, int64_t pts, std::span<const uint8_t> frame);

// The MD5 column of every frame line of a framemd5 text (comments skipped).
std::vector<std::string> read_framemd5_hashes(const std::string& path);

}  // namespace zantho::tool
