// Runs the player built with the test (ZANTHO_PLAYER) on a game folder, or any command.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace zantho::test {

// A shell command's exit status (-1 if it did not exit) and what it printed,
// both streams.
inline std::pair<int, std::string> run_command(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {-1, "popen failed"};
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// The player's exit status and what it printed. ARGS is a shell word list.
inline std::pair<int, std::string> run_player(const std::filesystem::path& game, const std::string& args) {
  return run_command(std::string(ZANTHO_PLAYER) + " '" + game.string() + "' " + args);
}

}  // namespace zantho::test
