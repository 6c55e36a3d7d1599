#include "guarded_main.hpp"

#include <cstdio>
#include <exception>

namespace zantho::tool {
namespace {

// Written a character at a time: nothing here may throw again, and a line
// break in WHAT would split the one line.
int internal_error(std::string_view tool, const char* what) noexcept {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: internal error: ", static_cast<int>(tool.size()), tool.data());
  for (const char* c = what; *c; ++c) std::fputc(*c == '\n' || *c == '\r' ? ' ' : *c, stderr);
  std::fputc('\n', stderr);
  return 1;
}

}  // namespace

int guarded_main(std::string_view tool, int (*body)(int, char**), int argc, char** argv) noexcept {
  try {
    return body(argc, argv);
  } catch (const std::exception& e) {
    return internal_error(tool, e.what());
  } catch (...) {
    return internal_error(tool, "an exception of unknown type");
  }
}

}  // namespace zantho::tool
