// Decoded pictures against ffmpeg's per-frame MD5s.
#include <gtest/gtest.h>

#include <filesystem>

#include "md5.hpp"
#include "framemd5.hpp"
#include "test_paths.hpp"
#include "wmv_player/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

namespace fs = std::filesystem;

struct DecodeRun {
  std::vector<std::string> md5s;  // shown pictures (repeats of all-skipped pictures left out)
  size_t not_decoded = 0;
  std::string error;
};

DecodeRun decode_all(const fs::path& path) {
  DecodeRun run;
  auto src = FileSource::open(path.string());
  if (!src) {
    run.error = src.error().to_string();
    return run;
  }
  auto dec = AsfWmv2Decoder::open(std::move(src.value()));
  if (!dec) {
    run.error = dec.error().to_string();
    return run;
  }
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      if (r.error().kind == DecoderError::Kind::NotDecoded) {
        ++run.not_decoded;
        continue;
      }
      run.error = r.error().to_string();
      return run;
    }
    if (!r.value()) return run;
    if (r.value()->repeat) continue;
    const YuvFrame& f = r.value()->frame;
    std::vector<uint8_t> planar(f.y);
    planar.insert(planar.end(), f.u.begin(), f.u.end());
    planar.insert(planar.end(), f.v.begin(), f.v.end());
    run.md5s.push_back(zantho::tool::Md5::hex(planar));
  }
}

TEST(WmvDecodeReference, CommittedClipsMatchFfmpegFrameByFrame) {
  size_t clips = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "clips")) {
    SCOPED_TRACE(e.path().filename().string());
    auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (e.path().filename().string() + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    DecodeRun run = decode_all(e.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.not_decoded, 0u);
    EXPECT_EQ(run.md5s, ref);
    ++clips;
  }
  EXPECT_GE(clips, 8u);
}

TEST(WmvDecodeReference, Wmv1BeeMatchesFfmpeg) {
  fs::path file = test::shared_vectors() / "wmv1-wmv2/bee.wmv";
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  auto ref = zantho::tool::read_framemd5_hashes((test::shared_vectors() / "refs/bee.wmv.video.framemd5").string());
  DecodeRun run = decode_all(file);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.md5s, ref);
}

// Every key picture of smooth.wmv is a J-type (IntraX8) picture and every
// other picture predicts from one: nothing can be shown correctly, so every
// picture must be reported as not decoded rather than shown wrong.
TEST(WmvDecodeReference, Wmv2SmoothReportsEveryPictureNotDecoded) {
  fs::path file = test::shared_vectors() / "wmv1-wmv2/smooth.wmv";
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  auto ref = zantho::tool::read_framemd5_hashes((test::shared_vectors() / "refs/smooth.wmv.video.framemd5").string());
  DecodeRun run = decode_all(file);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.md5s.empty());
  EXPECT_EQ(run.not_decoded, ref.size());
}

TEST(WmvDecodeReference, Vc1StreamsAreRefusedAsUnsupported) {
  for (const char* name : {"wmv3-main/ball.wmv", "wvc1-advanced/ladybug.wmv"}) {
    fs::path file = test::shared_vectors() / name;
    if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
    auto src = FileSource::open(file.string());
    ASSERT_TRUE(src.ok());
    auto dec = AsfWmv2Decoder::open(std::move(src.value()));
    ASSERT_FALSE(dec.ok());
    EXPECT_EQ(dec.error().kind, DecoderError::Kind::Unsupported) << name;
  }
}

}  // namespace
}  // namespace zantho::wmv
