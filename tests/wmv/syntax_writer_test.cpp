// Streams written by the test syntax writer (fixtures/wmv2_syntax_writer.py:
// escape modes, per-macroblock RL, ABT, mspel, skip-map types, slices, the
// top-left vector bit, every table choice, loop-filtered I pictures after P
// pictures with skipped macroblocks) against ffmpeg's per-frame MD5s.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "md5.hpp"
#include "framemd5.hpp"
#include "test_paths.hpp"
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

namespace fs = std::filesystem;

struct AviClip {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> extradata;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<bool> keys;
};

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Just enough RIFF to read back what the writer puts in: the stream format
// with its extradata, the video chunks, and the key flags of the index.
void walk(const std::vector<uint8_t>& f, size_t pos, size_t end, AviClip& clip) {
  while (pos + 8 <= end) {
    const uint8_t* c = f.data() + pos;
    const uint32_t size = le32(c + 4);
    if (pos + 8 + size > end) return;
    if (std::memcmp(c, "LIST", 4) == 0 || std::memcmp(c, "RIFF", 4) == 0) {
      walk(f, pos + 12, pos + 8 + size, clip);
    } else if (std::memcmp(c, "strf", 4) == 0 && size >= 40) {
      clip.width = le32(c + 12);
      clip.height = le32(c + 16);
      clip.extradata.assign(c + 48, c + 8 + size);
    } else if (std::memcmp(c, "00dc", 4) == 0) {
      clip.pictures.emplace_back(c + 8, c + 8 + size);
    } else if (std::memcmp(c, "idx1", 4) == 0) {
      for (size_t k = 0; k + 16 <= size; k += 16) clip.keys.push_back(le32(c + 8 + k + 4) & 0x10);
    }
    pos += 8 + size + (size & 1);
  }
}

AviClip read_avi(const fs::path& path) {
  std::vector<uint8_t> f = test::read_file(path);
  AviClip clip;
  walk(f, 0, f.size(), clip);
  return clip;
}

TEST(Wmv2SyntaxWriter, WrittenStreamsMatchFfmpegFrameByFrame) {
  size_t streams = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "syntax")) {
    if (e.path().extension() != ".avi") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    AviClip clip = read_avi(e.path());
    ASSERT_EQ(clip.pictures.size(), clip.keys.size());
    auto dec = Wmv2Decoder::create(clip.width, clip.height, clip.extradata);
    ASSERT_TRUE(dec.ok()) << dec.error().to_string();
    std::vector<std::string> md5s;
    // P pictures before the first I picture have nothing to predict from: we
    // show none, ffmpeg shows them predicted from a grey picture.
    size_t unpredicted = 0;
    for (size_t i = 0; i < clip.pictures.size(); ++i) {
      auto r = dec->decode_frame_owned(clip.pictures[i], clip.keys[i], 0);
      if (!r.ok() && r.error().kind == DecoderError::Kind::NotDecoded && md5s.empty()) {
        ++unpredicted;
        continue;
      }
      ASSERT_TRUE(r.ok()) << "picture " << i << ": " << r.error().to_string();
      EXPECT_EQ(dec->macroblocks().concealed(), "") << "picture " << i;
      ASSERT_TRUE(r.value().has_value());
      // A P picture with every macroblock skipped gives ffmpeg no picture.
      if (dec->last_was_repeat()) continue;
      const YuvFrame& f = *r.value();
      std::vector<uint8_t> planar(f.y);
      planar.insert(planar.end(), f.u.begin(), f.u.end());
      planar.insert(planar.end(), f.v.begin(), f.v.end());
      md5s.push_back(zantho::tool::Md5::hex(planar));
    }
    ASSERT_LE(unpredicted, ref.size());
    EXPECT_EQ(md5s, std::vector<std::string>(ref.begin() + std::ptrdiff_t(unpredicted), ref.end()));
    ++streams;
  }
  EXPECT_GE(streams, 12u);
}

}  // namespace
}  // namespace zantho::wmv
