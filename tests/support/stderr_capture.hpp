// Everything the process writes to its standard error (file descriptor 2, so the
// lines of C libraries too) while a function runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zantho::test {

template <typename F>
std::string captureStderr(F&& run) {
  char name[] = "/tmp/zantho-stderr-XXXXXX";
  const int file = ::mkstemp(name);
  EXPECT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(name);
  return text.str();
}

}  // namespace zantho::test
