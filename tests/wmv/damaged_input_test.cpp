// Damaged pictures: a broken macroblock costs the rest of its picture, never
// the stream, and the concealment names the stream's own format.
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

struct DamagedRun {
  std::vector<std::string> md5s;
  std::string error;      // a picture that failed outright
  std::string concealed;  // the damaged picture's concealment
};

DamagedRun decode_damaged(const test::CodedClip& clip, Wmv2Decoder::Variant variant, size_t picture, size_t byte) {
  DamagedRun run;
  auto dec = Wmv2Decoder::create(clip.width, clip.height, clip.extradata, variant);
  if (!dec) {
    run.error = dec.error().to_string();
    return run;
  }
  for (size_t i = 0; i < clip.pictures.size(); ++i) {
    std::vector<uint8_t> data = clip.pictures[i];
    if (i == picture) data[byte] ^= 0xFF;
    auto r = dec->decode_frame_owned(data, clip.keys[i], 0);
    if (!r) {
      run.error = r.error().to_string();
      return run;
    }
    if (i == picture) run.concealed = dec->macroblocks().concealed();
    if (r.value() && !dec->last_was_repeat()) run.md5s.push_back(test::md5_of(*r.value()));
  }
  return run;
}

// Flips one byte at a time through the first picture: no flip may end the
// decode, every picture is still shown, the pictures before the damage are
// untouched, and some flips must land in the macroblock layer and be
// concealed there.
void check_damage_is_contained(const std::string& name, Wmv2Decoder::Variant variant, const std::string& format) {
  SCOPED_TRACE(name);
  std::string error;
  test::CodedClip clip = test::read_asf_clip(test::fixtures() / "clips" / name, error);
  ASSERT_EQ(error, "");
  ASSERT_GE(clip.pictures.size(), 3u);
  auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (name + ".framemd5")).string());
  const size_t picture = 1;  // damage a P picture, so the I picture before it must survive
  const size_t size = clip.pictures[picture].size();
  ASSERT_GT(size, 8u);
  size_t concealed = 0;
  for (size_t byte = 4; byte < size; byte += 1 + size / 24) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    DamagedRun run = decode_damaged(clip, variant, picture, byte);
    EXPECT_EQ(run.error, "");
    ASSERT_EQ(run.md5s.size(), ref.size());
    EXPECT_EQ(run.md5s[0], ref[0]);
    if (!run.concealed.empty()) {
      ++concealed;
      EXPECT_EQ(run.concealed.rfind(format + ": ", 0), 0u) << run.concealed;
    }
  }
  EXPECT_GT(concealed, 0u);
}

TEST(WmvDamagedInput, Wmv2DamagedMacroblocksAreConcealedAndTheStreamGoesOn) {
  check_damage_is_contained("wmv2_176x144_q2_g12.wmv", Wmv2Decoder::Variant::Wmv2, "WMV2");
}

TEST(WmvDamagedInput, Wmv1DamagedMacroblocksAreConcealedAndNamedWmv1) {
  check_damage_is_contained("wmv1_176x144_q3_g6.wmv", Wmv2Decoder::Variant::Wmv1, "WMV1");
}

}  // namespace
}  // namespace zantho::wmv
