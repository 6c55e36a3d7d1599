// zantho-launcher: the game library in a window; plays the chosen game in its place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "guarded_main.hpp"
#include "launcher_paths.hpp"
#include "window/launcher_app.hpp"

namespace {

constexpr const char* kUsage =
    "usage: zantho-launcher [--screenshot FILE] [--frames N]\n"
    "\n"
    "Lists the game folders in ${XDG_DATA_HOME:-~/.local/share}/zantho-launcher/zantho/\n"
    "(the library file library.json lies beside that folder) and plays the chosen one.\n"
    "Settings are kept in ${XDG_CONFIG_HOME:-~/.config}/zantho-launcher/settings.json.\n"
    "It needs a display, except with --screenshot. SDL's own messages are shown only\n"
    "when the environment sets ZANTHO_SDL_LOG=1.\n"
    "\n"
    "  --frames N         stop after N frames\n"
    "  --screenshot FILE  write the last of those frames to FILE as a PNG (default 2 frames)\n"
    "  -h, --help         this text\n"
    "  --version          the launcher's version\n";

}  // namespace

static int tool_main(int argc, char** argv) {
  using namespace zantho::launcher;
  const zantho::tool::ToolInfo tool{"zantho-launcher", kUsage};
  const zantho::tool::OptionSpec options[] = {{"--screenshot", "FILE"}, {"--frames", "N"}};
  const auto line = zantho::tool::parse_command_line(tool, options, argc, argv);
  // A set exit status ends the program at once with that status.
  if (line.exit_status) return *line.exit_status;
  if (!line.operands.empty())
    return zantho::tool::usage_error(tool, "unexpected argument '" + line.operands[0] + "'");
  const std::string screenshot = line.value("--screenshot").value_or("");
  uint64_t frames = 0;
  if (auto text = line.value("--frames"))
    if (auto error = zantho::tool::read_number("--frames", *text, uint64_t{1}, UINT64_MAX, frames); !error.empty())
      return zantho::tool::usage_error(tool, error);
  // With --screenshot and no --frames, two frames are drawn and the second is saved; with neither
  // option, frames stays 0 and the loop has no limit.
  if (!screenshot.empty() && frames == 0) frames = 2;

  // A window nobody can see would wait for clicks forever.
  if (screenshot.empty()) {
    if (auto display = LauncherApp::checkDisplay(); !display) {
      std::fprintf(stderr,
                   "zantho-launcher: needs a display: %s.\n"
                   "Start it in a desktop session, or with --screenshot FILE to draw the library into a picture.\n",
                   display.error().to_string().c_str());
      return 1;
    }
  }
  // Both paths come from the real environment through the default processEnv.
  auto app = LauncherApp::open(libraryPaths(), settingsFile());
  if (!app) {
    std::fprintf(stderr, "zantho-launcher: %s\n", app.error().to_string().c_str());
    return 1;
  }
  const std::filesystem::path shot = screenshot;
  // frames == 0 means no limit. Counting starts at 1, so, for example, --frames 3 runs frames 1, 2
  // and 3, and only the third can be saved.
  for (uint64_t frame = 1; frames == 0 || frame <= frames; ++frame) {
    const bool last = frames != 0 && frame == frames;
    // Only the last frame gets the screenshot path; every other frame passes nullptr.
    auto running = (*app)->runOnce(last && !screenshot.empty() ? &shot : nullptr);
    if (!running) {
      std::fprintf(stderr, "zantho-launcher: %s\n", running.error().to_string().c_str());
      return 1;
    }
    // A false result ends the loop with status 0, even before the frame limit is reached.
    if (!*running) break;
  }
  return 0;
}

int main(int argc, char** argv) { return zantho::tool::guarded_main("zantho-launcher", tool_main, argc, argv); }
