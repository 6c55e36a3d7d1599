// Decodes the fixture clips and compares every frame with ffmpeg's decode.
#include <gtest/gtest.h>

#include "clip_support.hpp"
#include "framemd5.hpp"
#include "mpeg/video/decoder.hpp"

namespace zantho::mpeg2::test {
namespace {

// Feeds the clip to one decoder in pieces of `chunk` bytes, then flushes it, and returns the MD5
// of each frame in the order the decoder hands frames out; a failed call is reported and adds no
// hashes, so the count check in the test then fails too.
std::vector<std::string> decode_es(const std::string& name, size_t chunk) {
  auto data = read_file(fixture(name));
  EXPECT_FALSE(data.empty()) << name;
  Decoder dec;
  std::vector<std::string> hashes;
  auto take = [&](Expected<Frames, DecodeError> r) {
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().message());
    if (!r.ok()) return;
    for (const auto& f : *r) hashes.push_back(frame_md5(*f));
  };
  // The last piece is whatever is left: 10000 bytes in chunks of 4096 go in as 4096, 4096 and
  // 1808.
  for (size_t i = 0; i < data.size(); i += chunk)
    take(dec.decode_shared(std::span(data).subspan(i, std::min(chunk, data.size() - i))));
  // Frames the decoder gives out only at end of input arrive here, so without this call the last
  // hashes would be missing.
  take(dec.flush_shared());
  return hashes;
}

class ElementaryClip : public ::testing::TestWithParam<const char*> {};

TEST_P(ElementaryClip, FramesMatchReference) {
  std::string name = GetParam();
  // The reference shares the clip's stem: "mpeg2_422.m2v" is checked against "mpeg2_422.framemd5".
  auto ref = zantho::tool::read_framemd5_hashes(fixture(name.substr(0, name.rfind('.')) + ".framemd5"));
  ASSERT_FALSE(ref.empty());
  // Each clip is decoded twice from scratch, with start codes cut at different offsets, and both
  // runs must give the same frames.
  for (size_t chunk : {size_t(4096), size_t(997)}) {
    auto got = decode_es(name, chunk);
    // Checked first so that indexing `got[i]` below stays in range.
    ASSERT_EQ(got.size(), ref.size()) << name << " chunk " << chunk;
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(got[i], ref[i]) << name << " frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ElementaryClip,
                         ::testing::Values("mpeg1_es.m1v", "mpeg2_bframes.m2v", "mpeg2_intra_vlc.m2v",
                                           "mpeg2_altscan.m2v", "mpeg2_nonlinear.m2v",
                                           "mpeg2_matrices.m2v", "mpeg2_422.m2v", "mpeg2_1080.m2v",
                                           "mpeg2_200x120.m2v", "mpeg2_interlaced.m2v",
                                           "mpeg2_dualprime.m2v", "mpeg2_fields.m2v"),
                         [](const auto& info) {
                           std::string s = info.param;
                           // Test names must be letters, digits or '_': "mpeg1_es.m1v" becomes
                           // "mpeg1_es_m1v"; the cast keeps isalnum from seeing a negative char.
                           for (char& c : s)
                             if (!isalnum(uint8_t(c))) c = '_';
                           return s;
                         });

// Pictures come from a pool: one still held by its caller must never be handed
// out again, so pictures kept to the end hash as they did when they came out.
TEST(ClipPictures, PicturesKeptByTheCallerStayIntact) {
  auto ref = zantho::tool::read_framemd5_hashes(fixture("mpeg2_bframes.framemd5"));
  auto data = read_file(fixture("mpeg2_bframes.m2v"));
  ASSERT_FALSE(ref.empty());
  Decoder dec;
  Frames kept;
  // Every picture is held until all input is decoded and is hashed only afterwards.
  for (size_t i = 0; i < data.size(); i += 4096) {
    auto r = dec.decode_shared(std::span(data).subspan(i, std::min<size_t>(4096, data.size() - i)));
    ASSERT_TRUE(r.ok());
    kept.insert(kept.end(), r->begin(), r->end());
  }
  auto r = dec.flush_shared();
  ASSERT_TRUE(r.ok());
  kept.insert(kept.end(), r->begin(), r->end());
  ASSERT_EQ(kept.size(), ref.size());
  for (size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(frame_md5(*kept[i]), ref[i]) << "frame " << i;
}

}  // namespace
}  // namespace zantho::mpeg2::test
