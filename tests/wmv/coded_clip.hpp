// WMV streams as the tests hand them to the decoder: the stream's size and
// extradata, and each picture's bytes with its key flag, in stream order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wmv/yuv_frame.hpp"

namespace zantho::wmv::test {

struct CodedClip {
  uint32_t width = 0, height = 0;
  uint32_t fourcc = 0;  // first file byte in the low bits
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<bool> keys;
};

// The syntax writer's AVI files: the stream format with its extradata, the
// video chunks, and the key flags of the index.
CodedClip read_avi_clip(const std::filesystem::path& path);
// The first video stream of an ASF file; `error` says why it could not be read.
CodedClip read_asf_clip(const std::filesystem::path& path, std::string& error);

// The MD5 of a picture's planes, one after the other (ffmpeg's framemd5 hash).
std::string md5_of(const YuvFrame& frame);

}  // namespace zantho::wmv::test
