// Runs the tools built with the test as processes.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/scratch_dir.hpp"

namespace zantho::test {

// status stays -1 unless the process exited normally. out and err hold its whole standard output
// and error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tools built with this test: name -> path.
inline std::map<std::string, std::string> tools() {
  // ZANTHO_TOOL_LIST is "name=path" items split by '|', for example "a=/x|b=/y" gives {a: /x, b:
  // /y}. An item with no '=' is skipped, and a later item with the same name replaces the earlier
  // one.
  std::map<std::string, std::string> out;
  std::string list = ZANTHO_TOOL_LIST;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    if (const size_t eq = item.find('='); eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
    start = end + 1;
  }
  return out;
}

// Runs TOOL with ARGS (a shell word list), standard input empty.
inline Outcome run(const std::string& tool, const std::string& args) {
  const std::filesystem::path& dir = zantho::test::case_dir();
  const std::filesystem::path out = dir / "tool.out", err = dir / "tool.err";
  // Only the tool path is quoted. ARGS goes to the shell as written, so it splits on spaces and
  // honours the quotes a test puts in it. Both outputs go to files in the case's folder.
  const std::string cmd = "'" + tools().at(tool) + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  Outcome r;
  const int st = std::system(cmd.c_str());
  // A process ended by a signal gives status -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_all(out);
  r.err = read_all(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace zantho::test
