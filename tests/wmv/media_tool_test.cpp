// zantho-media's ASF opener prints ffmpeg's framemd5 lines for our clips.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "framemd5.hpp"
#include "support/scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Lines starting with #software are dropped; only those may differ between the tool's output and
// ffmpeg's.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("#software", 0) != 0) lines.push_back(line);
  return lines;
}

TEST(ZanthoMediaAsf, Framemd5MatchesTheReference) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  // The test is skipped when the tool binary has not been built.
  if (!fs::exists(tool)) GTEST_SKIP() << "zantho-media not built";
  for (const char* clip : {"wmv2_175x97_q6_g5.wmv", "wmv1_33x17_q8_g4.wmv"}) {
    SCOPED_TRACE(clip);
    const fs::path out = zantho::test::case_dir() / (std::string(clip) + ".framemd5");
    // The tool's framemd5 output goes from stdout into a file in the scratch directory.
    const std::string cmd = "'" + tool.string() + "' framemd5 '" +
                            (zantho::wmv::test::fixtures() / "clips" / clip).string() + "' > '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Whole lines, header and times included; only ffmpeg's own version line is its alone.
    auto got = lines_of(out);
    fs::remove(out);
    auto want = lines_of(zantho::wmv::test::fixtures() / "refs" / (std::string(clip) + ".framemd5"));
    // The reference must have more than 10 lines, so that a near-empty file cannot make the
    // comparison trivial.
    EXPECT_GT(want.size(), 10u);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
