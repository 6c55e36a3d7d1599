/*
 * Turns the parsed command line into PlayerOptions and builds the --help text. player_option_specs
 * gives the option table to the shared parser. player_options_from then checks each given value's
 * form and range and takes the single operand as the game folder. player_usage appends a save-file
 * section and the input-script help to the fixed option text; the save section is built from the
 * save-naming functions and constants.
 */
#include "player_options.hpp"

#include <cstdint>

#include "host/boot.hpp"
#include "input_script.hpp"
#include "saves/global_savedata.hpp"
#include "saves/save_item.hpp"
#include "storage/keep_aside.hpp"
#include "text_codec/text_codec.hpp"

namespace zantho::player {

namespace {

// Each entry pairs an option with the placeholder shown for its value; --headless, the one flag
// here, has an empty placeholder.
constexpr tool::OptionSpec kOptions[] = {
    {"--nls", "sjis|gbk|utf8"}, {"--headless", ""}, {"--frames", "N"},          {"--ms", "M"},
    {"--size", "WxH"},          {"--dump-frames", "A,B,..."}, {"--dump-dir", "DIR"}, {"--input", "FILE"},
    {"--audio-out", "FILE.wav"},
};

// The statuses 130 and 143 are 128 plus SIGINT (2) and SIGTERM (15), as the headless loop sets
// with 128 + signal.
constexpr const char* kOptionsText =
    "usage: zantho GAME_DIR [options]\n"
    "  --nls sjis|gbk|utf8     text encoding of the game (default sjis)\n"
    "  --headless              run without a window, with a fixed frame step\n"
    "  --frames N              headless: frames to run (default 600); the run ends earlier\n"
    "                          when the game ends\n"
    "  --ms M                  headless: milliseconds per frame (default 16)\n"
    "  --size WxH              surface size in pixels (default 1280x720), each side 1 to 16384\n"
    "  --dump-frames A,B,...   write these frames as PNG (frame numbers from 1), named\n"
    "                          frame_00010.png, into the --dump-dir folder, else the current one\n"
    "  --dump-dir DIR          folder for the frame dumps (made when missing)\n"
    "  --input FILE            timed input, in the format below\n"
    "  --audio-out FILE.wav    headless: write what the mixer plays\n"
    "  -h, --help              this text\n"
    "  --version               the player's version\n"
    "In a window (when a display exists): the left button or a finger touches, the right\n"
    "button and the wheel act as themselves; closing the window ends the run. Without a\n"
    "display the player runs headless. Exit status 0 when the run ends normally; 1 when\n"
    "the game cannot start, a file or folder the command line names cannot be used (an\n"
    "--input file with a line it cannot read too), a save cannot be written, the run\n"
    "ends before a frame --dump-frames asks for (named in a warning) or the game ends\n"
    "by a script error; 2 for a command line it cannot use; 130 or 143 for a headless run\n"
    "stopped by SIGINT (Ctrl-C) or SIGTERM (the global save is written first).\n";

// The name of a file inside the save folder.
std::string file_name(std::string_view path) {
  // With no slash the whole path is the name, so "a/b/c.sav" and "c.sav" both give "c.sav".
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The largest side --size takes: the render devices' texture limit.
constexpr uint32_t kMaxSide = 16384;

}  // namespace

std::span<const tool::OptionSpec> player_option_specs() { return kOptions; }

std::string player_usage() {
  // Where the engine keeps saves: the "save" folder of the game's base folder.
  const std::string folder = (boot::app_base_path("GAME_DIR") / kSaveFolder).string() + "/";
  // Index 0 of each slot's names gives the file shown in the range; indexes 1 and 2 give the other
  // names the text says are also read.
  const auto first = save_slot_names(0), last = save_slot_names(kSaveSlotCount - 1);
  std::string out = kOptionsText;
  out += "\nSaves: " + folder + "\n  slot files " + file_name(first[0]) + " to " + file_name(last[0]) +
         " (also read as " + file_name(first[1]) + " and " + file_name(first[2]) + ")\n  the global save " +
         file_name(kGlobalSavePath) +
         "\n  a slot file or the global save that cannot be loaded is kept aside as FILE.bad\n  (" +
         file_name(kept_aside_name(first[0], 0)) + ", " + file_name(kDamagedGlobalSavePath) +
         "; then .bad.1 to .bad.9) before a new\n"
         "  save replaces it; with all ten taken, the new save is not written\n\n";
  out += input_script_help();
  return out;
}

// Options are applied in the order given, so a repeated option's later value replaces the earlier
// one. --dump-frames clears its list first for the same effect. Any option not given keeps its
// PlayerOptions default, and the first bad value ends the read with an error.
Result<PlayerOptions> player_options_from(const tool::CommandLine& line) {
  PlayerOptions o;
  for (const tool::GivenOption& given : line.options) {
    const std::string_view a = given.name;
    const std::string& v = given.value;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--nls") {
      // The name is checked against the codec's list but kept as text, since main hands the engine
      // the string itself.
      if (!nls_from_str(v)) return Error("option '--nls' needs sjis, gbk or utf8, not '" + v + "'");
      o.nls = v;
    } else if (a == "--frames") {
      // 0 is accepted: a headless run of zero frames steps nothing and goes straight to finishing
      // saves.
      if (auto error = tool::read_number(a, v, uint64_t{0}, UINT64_MAX, o.frames); !error.empty()) return Error(error);
    } else if (a == "--ms") {
      if (auto error = tool::read_number(a, v, uint32_t{0}, UINT32_MAX, o.ms); !error.empty()) return Error(error);
    } else if (a == "--size") {
      // "1920x1080" splits into two sides and gives width 1920 and height 1080, while "1920" gives
      // one side and is refused. Each side must lie in 1..16384.
      const auto sides = tool::split_value(v, 'x');
      if (sides.size() != 2) return Error("option '--size' needs WxH, not '" + v + "'");
      if (auto error = tool::read_number(a, sides[0], uint32_t{1}, kMaxSide, o.width); !error.empty())
        return Error(error);
      if (auto error = tool::read_number(a, sides[1], uint32_t{1}, kMaxSide, o.height); !error.empty())
        return Error(error);
    } else if (a == "--dump-frames") {
      o.dump_frames.clear();
      // Each item must be at least 1, since frames count from 1. Order and duplicates are kept
      // here; frames_not_reached sorts and merges them when the run ends.
      for (std::string_view item : tool::split_value(v, ',')) {
        uint64_t n = 0;
        if (auto error = tool::read_number(a, item, uint64_t{1}, UINT64_MAX, n); !error.empty()) return Error(error);
        o.dump_frames.push_back(n);
      }
    } else if (a == "--dump-dir") {
      o.dump_dir = v;
    } else if (a == "--input") {
      o.input_file = v;
    } else if (a == "--audio-out") {
      o.audio_out = v;
    }
  }
  if (line.operands.empty()) return Error("no game folder given");
  if (line.operands.size() > 1) return Error("unexpected argument '" + line.operands[1] + "'");
  o.game_dir = line.operands[0];
  return o;
}

}  // namespace zantho::player
