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

#include "support/scratch_dir.hpp"

namespace zantho::test {

template <typename F>
std::string captureStderr(F&& run) {
  std::string name = (case_dir() / "stderr-XXXXXX").string();
  const int file = ::mkstemp(name.data());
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
  ::unlink(name.c_str());
  return text.str();
}

}  // namespace zantho::test
