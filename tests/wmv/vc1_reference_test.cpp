// VC-1 pictures of real encoders' files against ffmpeg's per-frame MD5s.
#include <gtest/gtest.h>

#include <filesystem>

#include "asf/asf_wmv2_decoder.hpp"
#include "framemd5.hpp"
#include "md5.hpp"
#include "test_paths.hpp"

namespace zantho::wmv {
namespace {

namespace fs = std::filesystem;

// Decodes the file through the ASF decoder and returns one MD5 per frame. On any failure it stores
// the error text and returns the hashes gathered so far, so the caller still sees how far decoding
// got.
std::vector<std::string> decode_md5s(const fs::path& path, std::string& error) {
  std::vector<std::string> md5s;
  auto src = asf::FileSource::open(path.string());
  if (!src) {
    error = src.error().to_string();
    return md5s;
  }
  auto dec = asf::AsfWmv2Decoder::open(std::move(src.value()));
  if (!dec) {
    error = dec.error().to_string();
    return md5s;
  }
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      error = r.error().to_string();
      return md5s;
    }
    // An empty result with no error marks the end of the stream.
    if (!r.value()) return md5s;
    const YuvFrame& f = r.value()->frame;
    // The Y, U and V planes are copied into one buffer in that order, so a single MD5 covers the
    // whole picture.
    std::vector<uint8_t> planar(f.y);
    planar.insert(planar.end(), f.u.begin(), f.u.end());
    planar.insert(planar.end(), f.v.begin(), f.v.end());
    md5s.push_back(zantho::tool::Md5::hex(planar));
  }
}

class Vc1Reference : public ::testing::TestWithParam<const char*> {};

TEST_P(Vc1Reference, EveryFrameMatchesFfmpeg) {
  const fs::path file = test::shared_vectors() / GetParam();
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  const auto ref = zantho::tool::read_framemd5_hashes(
      (test::shared_vectors() / "refs" / (file.filename().string() + ".video.framemd5")).string());
  // An empty reference would let the size check below pass with nothing decoded.
  ASSERT_FALSE(ref.empty());
  std::string error;
  const auto got = decode_md5s(file, error);
  // EXPECT rather than ASSERT, so the count and hash checks still report after a decode error.
  EXPECT_EQ(error, "");
  ASSERT_EQ(got.size(), ref.size());
  // Stops at the first differing frame and names its index.
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(got[i], ref[i]) << "frame " << i;
}

// Main profile I+P with loop filter, DQUANT, VSTRANSFORM and OVERLAP; Main
// profile without them; Advanced profile with B pictures (display order).
INSTANTIATE_TEST_SUITE_P(SharedFiles, Vc1Reference,
                         ::testing::Values("wmv3-main/ball.wmv", "wmv3-main/red2SecondsGreen30.wmv",
                                           "wvc1-advanced/ladybug.wmv"));

}  // namespace
}  // namespace zantho::wmv
