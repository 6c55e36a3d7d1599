// Runs the player built with the test (ZANTHO_PLAYER) on a game folder.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace zantho::test {

// The player's exit status (-1 if it did not exit) and what it printed, both
// streams. ARGS is a shell word list.
inline std::pair<int, std::string> run_player(const std::filesystem::path& game, const std::string& args) {
  const std::string cmd = std::string(ZANTHO_PLAYER) + " '" + game.string() + "' " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace zantho::test
