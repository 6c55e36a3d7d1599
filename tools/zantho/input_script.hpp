// Timed input for headless runs: each line names a frame and what happens at it.
// The kinds of line are the table input_line_forms(); `zantho --help` prints that
// table, so the documented format is the one the parser reads.
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho::player {

struct InputEvent {
  enum class Kind : uint8_t { Touch, RightButton, Wheel, Key };
  uint64_t frame = 0;
  Kind kind = Kind::Touch;
  int32_t phase = 0;  // 0 began, 1 moved, 2 ended, 3 cancelled
  int32_t delta = 0;  // wheel steps
  int32_t key = 0;    // zantho_ios_key's code
  double x = 0;
  double y = 0;
};

// One kind of line: "FRAME <word> <operands>".
struct InputLineForm {
  std::string_view word;
  std::string_view operands;
  std::string_view meaning;
  // Reads the operands into events; `e` already carries the frame.
  Status (*read)(std::istream& operands, InputEvent e, std::vector<InputEvent>& out);
};

std::span<const InputLineForm> input_line_forms();

// The format as help text: the common rules, then one line per form.
std::string input_script_help();

// Events sorted by frame (stable for one frame).
Result<std::vector<InputEvent>> parse_input_script(const std::string& text);

}  // namespace zantho::player
