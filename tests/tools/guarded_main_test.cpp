// A tool's main ends an escaped exception with one line and status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "guarded_main.hpp"
#include "support/stderr_capture.hpp"

namespace {

// Each case pairs a main body with the exit status and the whole standard error that guarded_main
// must give. The unary + turns each captureless lambda into the plain function pointer that Case
// holds.
TEST(GuardedMain, AnEscapedExceptionBecomesOneLineAndStatusOne) {
  struct Case {
    int (*body)(int, char**);
    int status;
    const char* err;
  };
  // The first case returns argc + 2, which is 3 with the one-word argv, and prints nothing, so a
  // body that returns passes its status through. The second shows a newline in the message printed
  // as a space, so the error stays on one line.
  const Case cases[] = {
      {+[](int argc, char**) { return argc + 2; }, 3, ""},
      {+[](int, char**) -> int { throw std::runtime_error("two\nlines"); }, 1,
       "zantho-test: internal error: two lines\n"},
      {+[](int, char**) -> int {
         throw std::filesystem::filesystem_error("walk", "d/loop",
                                                 std::make_error_code(std::errc::too_many_symbolic_link_levels));
       },
       1, "zantho-test: internal error: filesystem error: walk: Too many levels of symbolic links [d/loop]\n"},
      {+[](int, char**) -> int { throw 42; }, 1, "zantho-test: internal error: an exception of unknown type\n"},
  };
  char name[] = "zantho-test";
  char* argv[] = {name, nullptr};
  for (const Case& c : cases) {
    // Starting at -1 makes a body that never ran fail the status check.
    int status = -1;
    const std::string err =
        zantho::test::captureStderr([&] { status = zantho::tool::guarded_main("zantho-test", c.body, 1, argv); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
