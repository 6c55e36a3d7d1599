// Scratch folders: one per case and process, under the temp folder, gone with
// what they hold once their owner or their case ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zantho::test {
namespace {

namespace fs = std::filesystem;

std::string pid() { return std::to_string(::getpid()); }

TEST(ScratchDir, EachIsNewNamedAfterTheCaseAndRemovedWithItsFiles) {
  fs::path gone;
  {
    const TempDir a, b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(a.path().filename().string().starts_with(
        "zantho-ScratchDir.EachIsNewNamedAfterTheCaseAndRemovedWithItsFiles-" + pid() + "-"))
        << a.path();
    a.put("sub/file.bin", "abc");
    EXPECT_EQ(a.get("sub/file.bin"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    gone = a.path();
  }
  EXPECT_FALSE(fs::exists(gone));
}

TEST(ScratchDir, CaseDirIsTheCasesOwnUntilTheCaseEnds) {
  const fs::path first = case_dir();
  EXPECT_EQ(case_dir(), first);
  EXPECT_TRUE(first.filename().string().starts_with("zantho-ScratchDir.CaseDirIsTheCasesOwnUntilTheCaseEnds-" + pid()))
      << first;
  ASSERT_TRUE(fs::is_directory(first));
  std::ofstream(first / "left.txt") << "x";
  // What gtest does when a case ends: the next case starts with a new folder.
  detail::CaseDir::instance().OnTestEnd(*::testing::UnitTest::GetInstance()->current_test_info());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_directory(case_dir()));
  EXPECT_FALSE(fs::exists(case_dir() / "left.txt"));
}

// Parameterised cases carry '/' in their names: still one folder, directly in the temp folder.
class ScratchDirParam : public ::testing::TestWithParam<int> {};
TEST_P(ScratchDirParam, SlashesInTheNameAreReplaced) {
  EXPECT_EQ(case_dir().parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(case_dir().filename().string().starts_with("zantho-Each_ScratchDirParam.SlashesInTheNameAreReplaced_" +
                                                         std::to_string(GetParam()) + "-"))
      << case_dir();
}
INSTANTIATE_TEST_SUITE_P(Each, ScratchDirParam, ::testing::Values(0, 1));

}  // namespace
}  // namespace zantho::test
