/*
 * Keeps the logger's process-wide state in one function-local static, filters records by target
 * and level, and sends each written record first to every live capture sink and then through the
 * repeat folder to standard output. The enabled() check reads only atomics, while write() and each
 * capture's registration take the mutex. Nothing passes the filters until init_logging has stored
 * the levels and set installed. Capture objects keep sink_count equal to the sink list's size, so
 * enabled() lets every record through while any capture is alive. When the state is destroyed,
 * repeat counts still pending are printed.
 */
#include "base/logger.hpp"

#include "base/log_repeats.hpp"

#include <atomic>
#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <mutex>
#include <vector>

namespace zantho::logger {
namespace {

// Declared ahead because State's destructor calls it.
void print(const std::vector<Record>& records);

// The filters are atomics so that the enabled() check on every log call takes no
// lock; the mutex serialises output, the capture list and the repeat counts.
struct State {
  std::mutex mutex;
  std::atomic<bool> installed{false};
  std::atomic<Level> engine_level{Level::Off};
  std::atomic<Level> base_level{Level::Off};
  std::atomic<size_t> sink_count{0};
  // Addresses of the sink_ members of live ScopedCapture objects, which add and remove them under
  // the mutex.
  std::vector<ScopedCapture::Sink*> sinks;
  RepeatFolder repeats;
  std::vector<Record> to_print;

  // Repeats still being counted are said before the process ends.
  ~State() {
    std::lock_guard lock(mutex);
    repeats.flush(to_print);
    print(to_print);
  }
};

// A function-local static is built on first use, thread-safely, and destroyed at exit, which runs
// the final flush.
State& state() {
  static State s;
  return s;
}

bool is_engine_target(std::string_view target) {
  // Exactly "zantho" or a "zantho::" prefix, so a target such as "zanthology" falls under
  // base_level.
  return target == "zantho" || target.starts_with("zantho::");
}

// The graphics layers are silenced whatever the base level.
bool is_silenced_target(std::string_view target) {
  return target.starts_with("gpu::core") || target.starts_with("gpu::hal") ||
         target.starts_with("gpu::shader");
}

bool passes_filters(const State& s, Level level, std::string_view target) {
  // The acquire load pairs with the release store in init_logging, so the levels stored before it
  // are visible here.
  if (!s.installed.load(std::memory_order_acquire) || is_silenced_target(target)) return false;
  Level limit = is_engine_target(target) ? s.engine_level.load(std::memory_order_relaxed)
                                         : s.base_level.load(std::memory_order_relaxed);
  // Lower values are more severe: with limit Info (3), Warn (2) passes and Debug (4) does not.
  // Limit Off (0) lets no record from Error to Trace through.
  return static_cast<uint8_t>(level) <= static_cast<uint8_t>(limit);
}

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

void print(const std::vector<Record>& records) {
  if (records.empty()) return;
  // Decided once: whether standard output is a terminal does not change.
  static const bool colour = colour_wanted(::isatty(::fileno(stdout)) == 1, std::getenv("NO_COLOR"));
  for (const Record& r : records) {
    std::string line = format_record(r.level, r.target, r.message, colour);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::fflush(stdout);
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

std::string format_record(Level level, std::string_view target, std::string_view message, bool colour) {
  if (!colour) return fmt::format("[{}][{}] : \n    -> {}", level_name(level), target, message);
  return fmt::format("\x1b[{}m[{}][{}] : \n    -> {}\x1b[0m", colour_code(level), level_name(level),
                     target, message);
}

bool colour_wanted(bool is_terminal, const char* no_color) {
  return is_terminal && (no_color == nullptr || no_color[0] == '\0');
}

void init_logging(Level engine_level, Level base_level) {
  State& s = state();
  {
    // The check and the stores are made under the mutex, so two racing first calls install only
    // once.
    std::lock_guard lock(s.mutex);
    if (!s.installed.load()) {
      s.engine_level.store(engine_level);
      s.base_level.store(base_level);
      s.installed.store(true, std::memory_order_release);
      return;
    }
  }
  // This runs after the lock is released, because write takes the same non-recursive mutex.
  write(Level::Debug, "zantho::base::logger", "Logger can be set only one time, skipping.");
}

bool enabled(Level level, std::string_view target) {
  const State& s = state();
  // While a capture is alive, the macros must still format the message, so that the sink sees
  // records the filters would drop.
  if (s.sink_count.load(std::memory_order_acquire) != 0) return true;
  return passes_filters(s, level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Sinks run before filtering and folding, so they receive filtered-out records and every repeat.
  for (auto* sink : s.sinks) (*sink)(level, target, message);
  if (!passes_filters(s, level, target)) return;
  // The folder decides whether the record is printed now or only counted.
  s.repeats.offer(level, target, message, RepeatFolder::Clock::now(), s.to_print);
  print(s.to_print);
}

ScopedCapture::ScopedCapture(Sink sink) : sink_(std::move(sink)) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // ScopedCapture cannot be copied or moved, so this address stays valid until its destructor
  // removes it.
  s.sinks.push_back(&sink_);
  s.sink_count.store(s.sinks.size(), std::memory_order_release);
}

ScopedCapture::~ScopedCapture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::erase(s.sinks, &sink_);
  s.sink_count.store(s.sinks.size(), std::memory_order_release);
}

}  // namespace zantho::logger
