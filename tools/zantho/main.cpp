// zantho: plays a game folder, in a window or headless.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "input_script.hpp"
#include "ios_host.hpp"
#include "platform/host_surface.hpp"
#include "player_options.hpp"

using namespace zantho;
using namespace zantho::player;

namespace {

int run_headless(const PlayerOptions& o, const std::vector<InputEvent>& input) {
  HostSurface surface;
  surface.kind = HostSurface::Kind::Headless;
  surface.width = o.width;
  surface.height = o.height;
  // Sound follows the fixed frame step, so a headless run is the same every time.
  surface.audio = HostSurface::Audio::Frames;
  surface.audio_out = o.audio_out;
  void* engine = zantho_ios_create(&surface, o.width, o.height, o.game_dir.c_str(), o.nls.c_str(), 1.0);
  if (!engine) return 1;
  size_t next = 0;
  for (uint64_t frame = 1; frame <= o.frames; ++frame) {
    for (; next < input.size() && input[next].frame <= frame; ++next) {
      const InputEvent& e = input[next];
      switch (e.kind) {
        case InputEvent::Kind::Touch: zantho_ios_touch(engine, e.phase, e.x, e.y); break;
        case InputEvent::Kind::RightButton: zantho_ios_mouse_button(engine, 1, e.phase, e.x, e.y); break;
        case InputEvent::Kind::Wheel: zantho_ios_mouse_wheel(engine, e.delta, e.x, e.y); break;
      }
    }
    if (zantho_ios_step(engine, o.ms) == 1) {
      std::fprintf(stderr, "zantho: the game ended at frame %llu\n", static_cast<unsigned long long>(frame));
      break;
    }
  }
  zantho_ios_destroy(engine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = parse_player_options(args);
  if (!options) {
    std::fprintf(stderr, "zantho: %s\n%s", options.error().to_string().c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<InputEvent> input;
  if (!options->input_file.empty()) {
    std::ifstream in(options->input_file);
    if (!in) {
      std::fprintf(stderr, "zantho: cannot read %s\n", options->input_file.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_input_script(text.str());
    if (!parsed) {
      std::fprintf(stderr, "zantho: %s: %s\n", options->input_file.c_str(), parsed.error().to_string().c_str());
      return 2;
    }
    input = std::move(*parsed);
  }
  if (!options->dump_dir.empty()) setenv("ZANTHO_DUMP_DIR", options->dump_dir.c_str(), 1);
  return run_headless(*options, input);
}
