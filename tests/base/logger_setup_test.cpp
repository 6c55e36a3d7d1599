#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/logger.hpp"

namespace zantho {
namespace {

using logger::Level;

// Installs the process-wide logger for the rest of the process (under ctest each
// test runs in a process of its own).
TEST(LoggerSetup, FiltersByTargetAndInstallsOnce) {
  logger::init_logging(Level::Info, Level::Debug);
  EXPECT_TRUE(logger::enabled(Level::Info, "zantho::host::app"));
  EXPECT_TRUE(logger::enabled(Level::Info, "zantho"));
  EXPECT_FALSE(logger::enabled(Level::Debug, "zantho::host::app"));
  EXPECT_TRUE(logger::enabled(Level::Debug, "other_crate"));
  EXPECT_FALSE(logger::enabled(Level::Trace, "other_crate"));
  EXPECT_TRUE(logger::enabled(Level::Debug, "zanthology")) << "not under zantho::";
  EXPECT_FALSE(logger::enabled(Level::Error, "gpu::core::device"));
  EXPECT_FALSE(logger::enabled(Level::Error, "gpu::hal"));

  std::vector<std::string> seen;
  logger::ScopedCapture capture([&](Level level, std::string_view target, std::string_view msg) {
    seen.push_back(std::string(logger::level_name(level)) + "|" + std::string(target) + "|" + std::string(msg));
  });
  logger::init_logging(Level::Trace, Level::Trace);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "DEBUG|zantho::base::logger|Logger can be set only one time, skipping.");
}

}  // namespace
}  // namespace zantho
