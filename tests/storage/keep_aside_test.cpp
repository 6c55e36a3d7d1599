// Keeping aside a file that could not be used: every copy is kept, none is
// ever replaced, and the file stays in place when it cannot be moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "storage/keep_aside.hpp"
#include "storage/std_storage.hpp"
#include "support/file_test_util.hpp"

namespace zantho {
namespace {

using testing::bytes_of;
using testing::TempDir;

TEST(StdDir, RenameNewNeverReplacesAFile) {
  TempDir dir;
  dir.put("a.bin", "a");
  dir.put("b.bin", "b");
  StdDir s(dir.str());
  auto st = s.rename_new("a.bin", "b.bin");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(storage_error_text(st.error()), "file exists");
  EXPECT_EQ(dir.get("a.bin"), bytes_of("a"));
  EXPECT_EQ(dir.get("b.bin"), bytes_of("b"));
  ASSERT_TRUE(s.rename_new("a.bin", "c.bin").ok());
  EXPECT_FALSE(s.exists("a.bin"));
  EXPECT_EQ(dir.get("c.bin"), bytes_of("a"));
  EXPECT_EQ(s.rename_new("a.bin", "d.bin").error().kind(), ZanthoError::NotFound);
  EXPECT_EQ(s.rename_new("c.bin", "../c.bin").error().kind(), ZanthoError::InvalidArgument);
}

TEST(KeepAside, EachCopyGetsItsOwnNameUpToTheBound) {
  TempDir dir;
  StdDir s(dir.str());
  for (size_t i = 0; i < kKeptAsideCopies; ++i) {
    dir.put("save/g.bin", "damaged " + std::to_string(i));
    auto kept = keep_aside(s, "save/g.bin");
    ASSERT_TRUE(kept.ok()) << kept.error().to_string();
    EXPECT_EQ(*kept, i == 0 ? std::string("save/g.bin.bad") : "save/g.bin.bad." + std::to_string(i));
    EXPECT_FALSE(s.exists("save/g.bin"));
  }
  // Every name taken: the file stays where it is and no copy is replaced.
  dir.put("save/g.bin", "one more");
  auto refused = keep_aside(s, "save/g.bin");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(),
            "cannot keep save/g.bin aside: save/g.bin.bad to save/g.bin.bad.9 all exist (move them away)");
  EXPECT_EQ(dir.get("save/g.bin"), bytes_of("one more"));
  for (size_t i = 0; i < kKeptAsideCopies; ++i)
    EXPECT_EQ(dir.get(kept_aside_name("save/g.bin", i)), bytes_of("damaged " + std::to_string(i)));
  // A gap left by a copy moved away is used again.
  std::filesystem::remove(dir.path() / "save/g.bin.bad.3");
  EXPECT_EQ(*keep_aside(s, "save/g.bin"), "save/g.bin.bad.3");
}

TEST(KeepAside, AFolderWhereACopyWouldGoIsPassedOver) {
  TempDir dir;
  StdDir s(dir.str());
  // A folder of that name is not a kept copy and is not replaced: the next name is used.
  dir.put("save/g.bin", "x");
  std::filesystem::create_directories(dir.path() / "save/g.bin.bad/inner");
  auto kept = keep_aside(s, "save/g.bin");
  ASSERT_TRUE(kept.ok()) << kept.error().to_string();
  EXPECT_EQ(*kept, "save/g.bin.bad.1");
  EXPECT_EQ(dir.get("save/g.bin.bad.1"), bytes_of("x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save/g.bin.bad/inner"));
}

TEST(KeepAside, AFileThatCannotBeMovedStaysAndTheErrorSaysWhy) {
  TempDir dir;
  StdDir s(dir.str());
  // A name the file system takes, whose kept-aside name is one too long for it.
  const std::string name(252, 'g');
  dir.put(name, "x");
  auto kept = keep_aside(s, name);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error().to_string(), "cannot keep " + name + " aside as " + name + ".bad: file name too long");
  EXPECT_EQ(dir.get(name), bytes_of("x"));
}

TEST(StdDir, TemporaryWriteTargets) {
  const struct {
    const char* name;
    std::optional<std::string_view> target;
  } cases[] = {
      {".zantho_s007.bin.tmp-Ab12Cd", "zantho_s007.bin"},
      {".zantho_global.bin.tmp-XXXXXX", "zantho_global.bin"},
      {".a.tmp-b.tmp-123456", "a.tmp-b"},
      {"zantho_s007.bin.tmp-Ab12Cd", std::nullopt},  // no leading dot
      {".zantho_s007.bin.tmp-Ab12C", std::nullopt},   // five unique characters
      {".zantho_s007.bin.tmp-Ab12Cde", std::nullopt},
      {"..tmp-123456", std::nullopt},  // no name
      {".zantho_s007.bin", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_write_target(c.name), c.target) << c.name;
}

}  // namespace
}  // namespace zantho
