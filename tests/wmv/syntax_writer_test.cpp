// Streams written by the test syntax writer (fixtures/wmv2_syntax_writer.py:
// escape modes, per-macroblock RL, ABT, mspel, skip-map types, slices, the
// top-left vector bit, every table choice, loop-filtered I pictures after P
// pictures with skipped macroblocks) against ffmpeg's per-frame MD5s, each
// group of pictures decoded from its own I picture (fixtures/group_framemd5.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coded_clip.hpp"
#include "framemd5.hpp"
#include "test_paths.hpp"
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

namespace fs = std::filesystem;

TEST(Wmv2SyntaxWriter, WrittenStreamsMatchFfmpegFrameByFrame) {
  size_t streams = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "syntax")) {
    if (e.path().extension() != ".avi") continue;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    test::CodedClip clip = test::read_avi_clip(e.path());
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
      md5s.push_back(test::md5_of(*r.value()));
    }
    ASSERT_LE(unpredicted, ref.size());
    EXPECT_EQ(md5s, std::vector<std::string>(ref.begin() + std::ptrdiff_t(unpredicted), ref.end()));
    ++streams;
  }
  EXPECT_GE(streams, 12u);
}

}  // namespace
}  // namespace zantho::wmv
