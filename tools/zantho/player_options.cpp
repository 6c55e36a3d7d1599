#include "player_options.hpp"

#include <charconv>

namespace zantho::player {

const char* const kUsage =
    "usage: zantho GAME_DIR [options]\n"
    "  --nls sjis|gbk|utf8     text encoding of the game (default sjis)\n"
    "  --headless              run without a window, with a fixed frame step\n"
    "  --frames N              headless: frames to run (default 600); the run ends earlier\n"
    "                          when the game ends\n"
    "  --ms M                  headless: milliseconds per frame (default 16)\n"
    "  --size WxH              surface size in pixels (default 1280x720)\n"
    "  --dump-frames A,B,...   write these frames as PNG (frame numbers from 1)\n"
    "  --dump-dir DIR          folder for the frame dumps\n"
    "  --input FILE            headless: timed touches, clicks and wheel steps\n"
    "  --audio-out FILE.wav    headless: write what the mixer plays\n"
    "In a window (when a display exists): the left button or a finger touches, the right\n"
    "button and the wheel act as themselves; closing the window ends the run. Without a\n"
    "display the player runs headless. Exit status 0 when the run ends normally.\n";

namespace {
template <class T>
bool parse_number(const std::string& s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

Result<PlayerOptions> parse_player_options(const std::vector<std::string>& args) {
  PlayerOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name) -> Result<std::string> {
      if (i + 1 >= args.size()) return Error(std::string(name) + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--nls") {
      ZANTHO_TRY(o.nls, value("--nls"));
    } else if (a == "--frames") {
      ZANTHO_TRY(auto v, value("--frames"));
      if (!parse_number(v, o.frames)) return Error("--frames: not a number: " + v);
    } else if (a == "--ms") {
      ZANTHO_TRY(auto v, value("--ms"));
      if (!parse_number(v, o.ms)) return Error("--ms: not a number: " + v);
    } else if (a == "--size") {
      ZANTHO_TRY(auto v, value("--size"));
      auto x = v.find('x');
      if (x == std::string::npos || !parse_number(v.substr(0, x), o.width) ||
          !parse_number(v.substr(x + 1), o.height))
        return Error("--size: expected WxH: " + v);
    } else if (a == "--dump-frames") {
      ZANTHO_TRY(auto v, value("--dump-frames"));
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
      ZANTHO_TRY(o.dump_dir, value("--dump-dir"));
    } else if (a == "--input") {
      ZANTHO_TRY(o.input_file, value("--input"));
    } else if (a == "--audio-out") {
      ZANTHO_TRY(o.audio_out, value("--audio-out"));
    } else if (!a.empty() && a[0] == '-') {
      return Error("unknown option " + a);
    } else if (o.game_dir.empty()) {
      o.game_dir = a;
    } else {
      return Error("unexpected argument " + a);
    }
  }
  if (!o.help && o.game_dir.empty()) return Error("no game folder given");
  return o;
}

}  // namespace zantho::player
