// The player's command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "command_line.hpp"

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
};

// The options the player accepts.
std::span<const tool::OptionSpec> player_option_specs();

// The --help text: options, where the saves are kept and the input script format.
std::string player_usage();

// The options of a command line read with player_option_specs().
Result<PlayerOptions> player_options_from(const tool::CommandLine& line);

}  // namespace zantho::player
