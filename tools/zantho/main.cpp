// zantho: plays a game folder, in a window or headless.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "folder_name.hpp"
#include "input_script.hpp"
#include "host/app.hpp"
#include "host/boot.hpp"
#include "host/ios_host.hpp"
#include "host/stop_signals.hpp"
#include "world/game_data.hpp"
#include "host/host_surface.hpp"
#include "platform/host.hpp"
#include "platform/sdl/player_window.hpp"
#include "player_options.hpp"
#include "guarded_main.hpp"
#include "tool_files.hpp"

using namespace zantho;
using namespace zantho::player;

namespace {

// A game whose script can no longer run (an invalid opcode) ended by an error.
bool ended_by_error(void* engine) {
  App* app = engine_app(engine);
  if (!app) return false;
  auto world = app->world();
  auto lock = world->read();
  return world->data->script_stopped;
}

// The frames of DUMP_FRAMES past the last one drawn, each once and in order.
std::vector<uint64_t> frames_not_reached(std::vector<uint64_t> dump_frames, uint64_t last_drawn) {
  std::sort(dump_frames.begin(), dump_frames.end());
  dump_frames.erase(std::unique(dump_frames.begin(), dump_frames.end()), dump_frames.end());
  std::erase_if(dump_frames, [&](uint64_t n) { return n <= last_drawn; });
  return dump_frames;
}

// The end of a run: a run whose saves failed, or that never drew a frame it was
// asked to dump, did not do what it was asked.
int finish_run(void* engine, const PlayerOptions& o, int status) {
  // Waits for the slot writes in flight and writes the global save.
  if (const uint32_t failed = zantho_ios_finish_saves(engine); failed != 0) {
    std::fprintf(stderr, "zantho: %u save%s could not be written (the log above says why)\n", failed,
                 failed == 1 ? "" : "s");
    if (status == 0) status = 1;
  }
  const App* app = engine_app(engine);
  const uint64_t last = app ? app->frames_rendered() : 0;
  if (const auto missed = frames_not_reached(o.dump_frames, last); !missed.empty()) {
    std::string list;
    for (uint64_t n : missed) list += (list.empty() ? "" : ", ") + std::to_string(n);
    const bool one = missed.size() == 1;
    std::fprintf(stderr,
                 "zantho: frame%s %s asked for by --dump-frames %s not reached: the run ended after frame %llu\n",
                 one ? "" : "s", list.c_str(), one ? "was" : "were", static_cast<unsigned long long>(last));
    if (status == 0) status = 1;
  }
  zantho_ios_destroy(engine);
  return status;
}

// Delivers the scripted events due by this frame.
void feed_input(void* engine, const std::vector<InputEvent>& input, size_t& next, uint64_t frame) {
  for (; next < input.size() && input[next].frame <= frame; ++next) {
    const InputEvent& e = input[next];
    switch (e.kind) {
      case InputEvent::Kind::Touch: zantho_ios_touch(engine, e.phase, e.x, e.y); break;
      case InputEvent::Kind::RightButton: zantho_ios_mouse_button(engine, 1, e.phase, e.x, e.y); break;
      case InputEvent::Kind::Wheel: zantho_ios_mouse_wheel(engine, e.delta, e.x, e.y); break;
      case InputEvent::Kind::Key: zantho_ios_key(engine, e.key); break;
    }
  }
}

int run_headless(const PlayerOptions& o, const std::vector<InputEvent>& input) {
  // Ctrl-C and SIGTERM end the run as a closed window does, with the global save written.
  StopSignals stop_signals;
  HostSurface surface = platform::headless_host();
  // Sound follows the fixed frame step, so a headless run is the same every time.
  surface.audio = HostSurface::Audio::Frames;
  surface.audio_out = o.audio_out;
  void* engine = zantho_ios_create(&surface, o.width, o.height, o.game_dir.c_str(), o.nls.c_str(), 1.0);
  if (!engine) return 1;
  size_t next = 0;
  int status = 0;
  for (uint64_t frame = 1; frame <= o.frames; ++frame) {
    if (const int signal = stop_signals.take()) {
      std::fprintf(stderr, "zantho: stopped by %s at frame %llu\n", stop_signal_name(signal),
                   static_cast<unsigned long long>(frame));
      // The global save is still written; the status says the run was stopped, as shells expect.
      status = 128 + signal;
      break;
    }
    feed_input(engine, input, next, frame);
    if (zantho_ios_step(engine, o.ms) == 1) {
      const bool failed = ended_by_error(engine);
      std::fprintf(stderr, "zantho: the game ended%s at frame %llu\n",
                   failed ? " by a script error (invalid opcode)" : "", static_cast<unsigned long long>(frame));
      if (failed) status = 1;
      break;
    }
  }
  return finish_run(engine, o, status);
}

// Plays in the window until it is closed or the game ends. Vsync paces the
// frames; where the display gives none (a virtual X server), each frame is held
// to the display's refresh period, so the frame count follows the clock as it
// does on a real display.
int run_window(platform::PlayerWindow& window, const PlayerOptions& o, const std::vector<InputEvent>& input) {
  HostSurface surface = platform::window_host(window.native());
  void* engine = zantho_ios_create(&surface, window.pixel_width(), window.pixel_height(), o.game_dir.c_str(),
                                   o.nls.c_str(), window.native_scale());
  if (!engine) return 1;
  using Clock = std::chrono::steady_clock;
  // A millisecond short of the period, so that this hold never pushes a frame
  // past the refresh that vsync waits for.
  const auto hold = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / window.refresh_rate())) -
                    std::chrono::milliseconds(1);
  auto last = Clock::now();
  size_t next = 0;
  bool running = true;
  for (uint64_t frame = 1; running; ++frame) {
    std::this_thread::sleep_until(last + hold);
    for (const platform::WindowEvent& e : window.poll()) {
      using Kind = platform::WindowEvent::Kind;
      switch (e.kind) {
        case Kind::Quit: running = false; break;
        case Kind::Resized: zantho_ios_resize(engine, window.pixel_width(), window.pixel_height()); break;
        case Kind::Touch: zantho_ios_touch(engine, e.phase, e.x, e.y); break;
        case Kind::MouseButton: zantho_ios_mouse_button(engine, e.button, e.phase, e.x, e.y); break;
        case Kind::Wheel: zantho_ios_mouse_wheel(engine, e.delta, e.x, e.y); break;
        case Kind::Key: zantho_ios_key(engine, e.key); break;
      }
    }
    if (!running) break;
    feed_input(engine, input, next, frame);
    // Measured time, bounded so a stall (a dragged window) does not leap the game ahead.
    const auto now = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last = now;
    if (zantho_ios_step(engine, static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, 200))) == 1) running = false;
  }
  const bool failed = ended_by_error(engine);
  if (failed) std::fprintf(stderr, "zantho: the game ended by a script error (invalid opcode)\n");
  return finish_run(engine, o, failed ? 1 : 0);
}

}  // namespace

static int tool_main(int argc, char** argv) {
  const std::string usage = player_usage();
  const tool::ToolInfo info{"zantho", usage};
  const auto line = tool::parse_command_line(info, player_option_specs(), argc, argv);
  if (line.exit_status) return *line.exit_status;
  auto options = player_options_from(line);
  if (!options) return tool::usage_error(info, options.error().to_string());
  // Named as the launcher names folders: bytes that are not UTF-8 as \xNN.
  const std::string shown_dir = utf8::escape_invalid(options->game_dir);
  if (const std::string problem = tool::folder_reason(options->game_dir); !problem.empty()) {
    std::fprintf(stderr, "zantho: cannot play %s: %s\n", shown_dir.c_str(), problem.c_str());
    return 1;
  }
  // The engine takes its game folder as UTF-8 text.
  if (const std::string problem = folder_name_problem(options->game_dir); !problem.empty()) {
    std::fprintf(stderr, "zantho: cannot play %s: %s\n", shown_dir.c_str(), problem.c_str());
    return 1;
  }
  std::vector<InputEvent> input;
  if (!options->input_file.empty()) {
    const tool::FileBytes file = tool::read_input_file(options->input_file);
    if (!file.ok()) {
      std::fprintf(stderr, "zantho: %s\n", file.error.c_str());
      return 1;
    }
    auto parsed = parse_input_script(std::string(file.bytes.begin(), file.bytes.end()));
    if (!parsed) {
      std::fprintf(stderr, "zantho: %s: %s\n", options->input_file.c_str(), parsed.error().to_string().c_str());
      return 1;
    }
    input = std::move(*parsed);
  }
  if (!options->dump_dir.empty()) {
    // Made here, so that a folder that cannot hold the dumps ends the run before it starts.
    if (const std::string problem = tool::make_output_folder(options->dump_dir); !problem.empty()) {
      std::fprintf(stderr, "zantho: cannot write frame dumps into %s: %s\n", options->dump_dir.c_str(),
                   problem.c_str());
      return 1;
    }
    setenv("ZANTHO_DUMP_DIR", options->dump_dir.c_str(), 1);
  }
  // Said here in the player's words; the engine would refuse it too, in its own.
  if (!boot::find_script_file(boot::app_base_path(options->game_dir))) {
    std::fprintf(stderr, "zantho: cannot play %s: no game script (.hcb or .bch) in the folder\n", shown_dir.c_str());
    return 1;
  }
  if (!options->dump_frames.empty()) {
    std::string list;
    for (uint64_t n : options->dump_frames) list += (list.empty() ? "" : ",") + std::to_string(n);
    setenv("ZANTHO_DUMP_FRAMES", list.c_str(), 1);
  }
  if (!options->headless) {
    auto window = platform::PlayerWindow::open("Zantho", options->width, options->height);
    if (window) return run_window(**window, *options, input);
    std::fprintf(stderr, "zantho: no window (%s); running headless\n", window.error().to_string().c_str());
  }
  return run_headless(*options, input);
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho", tool_main, argc, argv); }
