/*
 * Reads test clips into CodedClip from two containers and hashes decoded pictures. walk recurses
 * through RIFF and LIST chunks of an AVI file, filling the stream format from strf, pictures from
 * 00dc chunks in file order and key flags from idx1. read_asf_clip takes the same fields from the
 * ASF reader's first video stream, packet by packet. md5_of hashes the Y, U and V planes in that
 * order.
 */
#include "coded_clip.hpp"

#include <cstring>

#include "md5.hpp"
#include "test_paths.hpp"
#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"

namespace zantho::wmv::test {
namespace {

// This reads a little-endian 32-bit value.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Just enough RIFF to read back what the writer puts in.
void walk(const std::vector<uint8_t>& f, size_t pos, size_t end, CodedClip& clip) {
  while (pos + 8 <= end) {
    const uint8_t* c = f.data() + pos;
    const uint32_t size = le32(c + 4);
    // A chunk that runs past its container ends the walk at this level.
    if (pos + 8 + size > end) return;
    if (std::memcmp(c, "LIST", 4) == 0 || std::memcmp(c, "RIFF", 4) == 0) {
      // The children start 12 bytes in, after the 8-byte chunk header and the 4-byte form type.
      walk(f, pos + 12, pos + 8 + size, clip);
    } else if (std::memcmp(c, "strf", 4) == 0 && size >= 40) {
      // These offsets follow BITMAPINFOHEADER after the 8-byte chunk header: width at +4, height
      // at +8, compression at +16, and any extradata after its 40 bytes.
      clip.width = le32(c + 12);
      clip.height = le32(c + 16);
      clip.fourcc = le32(c + 24);
      clip.extradata.assign(c + 48, c + 8 + size);
    } else if (std::memcmp(c, "00dc", 4) == 0) {
      clip.pictures.emplace_back(c + 8, c + 8 + size);
    } else if (std::memcmp(c, "idx1", 4) == 0) {
      // Each idx1 entry is 16 bytes, with its flags at offset 4; 0x10 is the key-frame flag.
      for (size_t k = 0; k + 16 <= size; k += 16) clip.keys.push_back(le32(c + 8 + k + 4) & 0x10);
    }
    // RIFF chunks are padded to an even size.
    pos += 8 + size + (size & 1);
  }
}

}  // namespace

CodedClip read_avi_clip(const std::filesystem::path& path) {
  std::vector<uint8_t> f = read_file(path);
  CodedClip clip;
  walk(f, 0, f.size(), clip);
  return clip;
}

CodedClip read_asf_clip(const std::filesystem::path& path, std::string& error) {
  CodedClip clip;
  auto src = asf::FileSource::open(path.string());
  // On each failure `error` is set and the clip goes back with only what was filled so far.
  if (!src) {
    error = src.error().to_string();
    return clip;
  }
  auto file = asf::AsfFile::open(**src);
  if (!file) {
    error = file.error().to_string();
    return clip;
  }
  if (file->video_streams.empty()) {
    error = "no video stream";
    return clip;
  }
  const asf::VideoStreamInfo& stream = file->video_streams.front();
  clip.width = stream.width;
  clip.height = stream.height;
  clip.fourcc = stream.fourcc;
  clip.extradata = stream.extradata;
  for (;;) {
    auto packet = file->read_packet(**src);
    // Any failed packet read ends the loop, the same as the end of the file.
    if (!packet) break;
    for (auto& p : packet.value()) {
      if (p.stream_number != stream.stream_number) continue;
      clip.pictures.push_back(std::move(p.data));
      clip.keys.push_back(p.key);
    }
  }
  return clip;
}

std::string md5_of(const YuvFrame& frame) {
  std::vector<uint8_t> planar(frame.y);
  planar.insert(planar.end(), frame.u.begin(), frame.u.end());
  planar.insert(planar.end(), frame.v.begin(), frame.v.end());
  return zantho::tool::Md5::hex(planar);
}

}  // namespace zantho::wmv::test
