// `zantho-media pcm` writes the audio of an ASF file as interleaved f32.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"
#include "wma_test_support.hpp"

namespace zantho::wma::test {
namespace {

namespace fs = std::filesystem;

TEST(ZanthoMediaPcm, WritesTheDecodedSamples) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  if (!fs::exists(tool)) GTEST_SKIP() << "zantho-media not built";
  const std::string name = "wmav2_44100_2ch_48k.wma";
  const fs::path& folder = zantho::test::case_dir();
  const fs::path out = folder / (name + ".f32"), said = folder / "stderr.txt";
  // Each path is single-quoted for the shell, and stderr goes to a file so the tool's summary line
  // can be compared exactly.
  const std::string cmd = "'" + tool.string() + "' pcm '" + (fixtures() / "clips" / name).string() + "' '" +
                          out.string() + "' 2>'" + said.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto bytes = read_file(out);
  const auto text = read_file(said);
  // The count is of frames, one sample of each of the two channels.
  const size_t frames = bytes.size() / 4 / 2;
  char line[128];
  // The seconds are frames over 44100 with three decimals, so 44100 frames print as 1.000 s.
  std::snprintf(line, sizeof line, "zantho-media: %zu frames (%.3f s) of 2 channels at 44100 Hz\n", frames,
                double(frames) / 44100);
  EXPECT_EQ(std::string(text.begin(), text.end()), line);
  const Reference ref = load_reference(name);
  ASSERT_TRUE(ref.loaded);
  // Our two leading frames (2 x 2048 samples of 2 channels), then ffmpeg's samples.
  const size_t lead = 2 * 2048 * 2;
  ASSERT_EQ(bytes.size(), (ref.values + lead) * 4);
  std::vector<float> got(bytes.size() / 4);
  // The raw bytes are copied into floats, which relies on the file's float layout matching the
  // host's.
  std::memcpy(got.data(), bytes.data(), bytes.size());
  for (size_t e = 0; e < ref.excerpt_offsets.size(); ++e)
    EXPECT_GE(snr_db(got.data() + lead + ref.excerpt_offsets[e], ref.excerpts.data() + e * 1024, 1024), 90.0);
}

TEST(ZanthoMediaPcm, MovieWithoutDecodablePicturesStillGivesItsSound) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  const fs::path movie = shared_vectors() / "wvc1-advanced/ladybug.wmv";
  if (!fs::exists(tool) || !fs::exists(movie)) GTEST_SKIP();
  const fs::path out = zantho::test::case_dir() / "ladybug.f32";
  const std::string cmd = "'" + tool.string() + "' pcm '" + movie.string() + "' '" + out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto size = fs::file_size(out);
  // The output file is removed as soon as its size is known.
  fs::remove(out);
  const Reference ref = load_reference("ladybug.wmv");
  ASSERT_TRUE(ref.loaded);
  // 2048 * 2 is one extra 2048-sample frame for each of two channels.
  EXPECT_EQ(size, (ref.values + 2048 * 2) * 4);  // plus the final flush
}

}  // namespace
}  // namespace zantho::wma::test
