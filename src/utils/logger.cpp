/*
 * Routes log records to stdout and to any active captures. All settings and the list of capture
 * sinks live in one mutex-guarded State. init_logging fills it once, ScopedCapture objects add and
 * remove their sinks, and enabled and write both pick a level limit by target: engine targets use
 * one level and all others the base level. An atomic flag lets enabled return without locking
 * while neither init nor any capture has turned logging on.
 */
#include "utils/logger.hpp"

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <mutex>
#include <vector>

namespace zantho::logger {
namespace {

struct State {
  std::mutex mutex;
  bool installed = false;
  Level engine_level = Level::Off;
  Level base_level = Level::Off;
  std::vector<ScopedCapture::Sink*> sinks;
};

State& state() {
  static State s;
  return s;
}

// Fast path: nothing installed and nothing capturing means no record goes anywhere.
std::atomic<bool> g_active{false};

// Matches "zantho" itself and its sub-targets, but not a name such as "zanthoX".
bool is_engine_target(std::string_view target) {
  return target == "zantho" || target.starts_with("zantho::");
}

// The graphics layers are silenced whatever the base level.
bool is_silenced_target(std::string_view target) {
  return target.starts_with("gpu::core") || target.starts_with("gpu::hal") ||
         target.starts_with("gpu::shader");
}

// The number goes into the escape sequence that format_record writes; Off and any other value give
// 0.
int colour_code(Level level) {
  switch (level) {
    case Level::Error: return 31;
    case Level::Warn: return 33;
    case Level::Info: return 34;
    case Level::Debug: return 37;
    case Level::Trace: return 97;
    case Level::Off: break;
  }
  return 0;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

std::string format_record(Level level, std::string_view target, std::string_view message) {
  // The record takes two lines: the coloured header, then the message indented after an arrow,
  // followed by the reset sequence.
  return fmt::format("\x1b[{}m[{}][{}] : \n    -> {}\x1b[0m", colour_code(level), level_name(level),
                     target, message);
}

void init_logging(Level engine_level, Level base_level) {
  State& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (!s.installed) {
      s.installed = true;
      s.engine_level = engine_level;
      s.base_level = base_level;
      g_active.store(true);
      // Returning while the lock is held keeps the first call's levels; any later call falls
      // through.
      return;
    }
  }
  // This is written after the lock is released, because write takes the same non-recursive mutex.
  write(Level::Debug, "zantho::utils::logger", "Logger can be set only one time, skipping.");
}

bool enabled(Level level, std::string_view target) {
  if (!g_active.load(std::memory_order_relaxed)) return false;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Any capture receives every record, so while a sink is present all levels and targets count as
  // enabled.
  if (!s.sinks.empty()) return true;
  if (!s.installed || is_silenced_target(target)) return false;
  Level limit = is_engine_target(target) ? s.engine_level : s.base_level;
  // A record passes when its level's underlying value is no greater than the limit's.
  return static_cast<uint8_t>(level) <= static_cast<uint8_t>(limit);
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Sinks see each record before any filtering, silenced targets included.
  for (auto* sink : s.sinks) (*sink)(level, target, message);
  if (!s.installed || is_silenced_target(target)) return;
  Level limit = is_engine_target(target) ? s.engine_level : s.base_level;
  if (static_cast<uint8_t>(level) > static_cast<uint8_t>(limit)) return;
  std::string line = format_record(level, target, message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

ScopedCapture::ScopedCapture(Sink sink) : sink_(std::move(sink)) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The address of the member is what gets registered, so the capture must stay in place until its
  // destructor removes it.
  s.sinks.push_back(&sink_);
  g_active.store(true);
}

ScopedCapture::~ScopedCapture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::erase(s.sinks, &sink_);
  // The flag stays set while an installed logger still needs records.
  if (s.sinks.empty() && !s.installed) g_active.store(false);
}

}  // namespace zantho::logger
