/*
 * Checks that a Result holds either a value or an Error whose context chain prints outermost first
 * while keeping its root message, that an error kind prints as its name, and that log records are
 * formatted with or without colour escapes and reach a scoped capture.
 */
#include <gtest/gtest.h>

#include "base/logger.hpp"
#include "base/result.hpp"

namespace zantho {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return Error("value must be positive");
  return v;
}

Result<int> doubled(int v) {
  // ZANTHO_TRY either binds the value to x or returns the error at once; context prepends "read
  // value", so -1 prints as "read value: value must be positive" while root() still gives the
  // innermost message.
  ZANTHO_TRY(auto x, parse_positive(v).context("read value"));
  return x * 2;
}

TEST(Result, ChainsContextOutermostFirst) {
  auto good = doubled(4);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 8);
  auto bad = doubled(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().to_string(), "read value: value must be positive");
  EXPECT_EQ(bad.error().root(), "value must be positive");
}

TEST(Result, StorageKindTextIsItsName) {
  Error e(ZanthoError::CapacityExceeded);
  EXPECT_EQ(e.to_string(), "CapacityExceeded");
  EXPECT_EQ(e.kind(), ZanthoError::CapacityExceeded);
}

TEST(Logger, RecordFormat) {
  EXPECT_EQ(logger::format_record(logger::Level::Info, "zantho::host::app", "Starting the app"),
            "\x1b[34m[INFO][zantho::host::app] : \n    -> Starting the app\x1b[0m");
  EXPECT_EQ(logger::format_record(logger::Level::Error, "t", "m"), "\x1b[31m[ERROR][t] : \n    -> m\x1b[0m");
  // A pipe or a file gets the plain form; NO_COLOR set to anything turns colour off.
  EXPECT_EQ(logger::format_record(logger::Level::Error, "t", "m", false), "[ERROR][t] : \n    -> m");
  // Colour needs the first argument true and NO_COLOR unset or empty; any non-empty NO_COLOR
  // value, such as "1", turns it off.
  EXPECT_TRUE(logger::colour_wanted(true, nullptr));
  EXPECT_TRUE(logger::colour_wanted(true, ""));
  EXPECT_FALSE(logger::colour_wanted(true, "1"));
  EXPECT_FALSE(logger::colour_wanted(false, nullptr));
}

TEST(Logger, CaptureSeesRecords) {
  std::vector<std::string> seen;
  logger::ScopedCapture capture([&](logger::Level, std::string_view target, std::string_view msg) {
    seen.push_back(std::string(target) + "|" + std::string(msg));
  });
  // The "{}" is filled with 7 before the capture callback sees the message.
  ZLOG_WARN("zantho::test", "value {}", 7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "zantho::test|value 7");
}

}  // namespace
}  // namespace zantho
