// The player's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::player {

struct PlayerOptions {
  std::string game_dir;
  std::string nls = "sjis";
  bool headless = false;
  uint64_t frames = 600;
  uint32_t ms = 16;
  uint32_t width = 1280;
  uint32_t height = 720;
  std::vector<uint64_t> dump_frames;
  std::string dump_dir;
  std::string input_file;
  std::string audio_out;
  bool help = false;
};

extern const char* const kUsage;

Result<PlayerOptions> parse_player_options(const std::vector<std::string>& args);

}  // namespace zantho::player
