#include "player_options.hpp"

#include <charconv>

#include "host/boot.hpp"
#include "input_script.hpp"
#include "saves/global_savedata.hpp"
#include "saves/save_item.hpp"

namespace zantho::player {

namespace {

constexpr tool::OptionSpec kOptions[] = {
    {"--nls", "sjis|gbk|utf8"}, {"--headless", ""}, {"--frames", "N"},          {"--ms", "M"},
    {"--size", "WxH"},          {"--dump-frames", "A,B,..."}, {"--dump-dir", "DIR"}, {"--input", "FILE"},
    {"--audio-out", "FILE.wav"},
};

constexpr const char* kOptionsText =
    "usage: zantho GAME_DIR [options]\n"
    "  --nls sjis|gbk|utf8     text encoding of the game (default sjis)\n"
    "  --headless              run without a window, with a fixed frame step\n"
    "  --frames N              headless: frames to run (default 600); the run ends earlier\n"
    "                          when the game ends\n"
    "  --ms M                  headless: milliseconds per frame (default 16)\n"
    "  --size WxH              surface size in pixels (default 1280x720)\n"
    "  --dump-frames A,B,...   write these frames as PNG (frame numbers from 1)\n"
    "  --dump-dir DIR          folder for the frame dumps\n"
    "  --input FILE            headless: timed input, in the format below\n"
    "  --audio-out FILE.wav    headless: write what the mixer plays\n"
    "  -h, --help              this text\n"
    "  --version               the player's version\n"
    "In a window (when a display exists): the left button or a finger touches, the right\n"
    "button and the wheel act as themselves; closing the window ends the run. Without a\n"
    "display the player runs headless. Exit status 0 when the run ends normally, 1 when\n"
    "the game cannot start or ends by a script error, 2 for a command line it cannot use.\n";

// The name of a file inside the save folder.
std::string file_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

template <class T>
bool parse_number(const std::string& s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::span<const tool::OptionSpec> player_option_specs() { return kOptions; }

std::string player_usage() {
  // Where the engine keeps saves: the "save" folder of the game's base folder.
  const std::string folder = (boot::app_base_path("GAME_DIR") / kSaveFolder).string() + "/";
  const auto first = save_slot_names(0), last = save_slot_names(kSaveSlotCount - 1);
  std::string out = kOptionsText;
  out += "\nSaves: " + folder + "\n  slot files " + file_name(first[0]) + " to " + file_name(last[0]) +
         " (also read as " + file_name(first[1]) + " and " + file_name(first[2]) + ")\n  the global save " +
         file_name(kGlobalSavePath) + "; one that cannot be used is kept as\n  " +
         file_name(kDamagedGlobalSavePath) + " (then .bad.1 to .bad.9) before a new one is written\n\n";
  out += input_script_help();
  return out;
}

Result<PlayerOptions> player_options_from(const tool::CommandLine& line) {
  PlayerOptions o;
  for (const tool::GivenOption& given : line.options) {
    const std::string_view a = given.name;
    const std::string& v = given.value;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--nls") {
      o.nls = v;
    } else if (a == "--frames") {
      if (!parse_number(v, o.frames)) return Error("--frames: not a number: " + v);
    } else if (a == "--ms") {
      if (!parse_number(v, o.ms)) return Error("--ms: not a number: " + v);
    } else if (a == "--size") {
      auto x = v.find('x');
      if (x == std::string::npos || !parse_number(v.substr(0, x), o.width) ||
          !parse_number(v.substr(x + 1), o.height))
        return Error("--size: expected WxH: " + v);
    } else if (a == "--dump-frames") {
      o.dump_frames.clear();
      size_t start = 0;
      while (start <= v.size()) {
        size_t comma = v.find(',', start);
        std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        uint64_t n = 0;
        if (!parse_number(item, n)) return Error("--dump-frames: not a number: " + item);
        o.dump_frames.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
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
