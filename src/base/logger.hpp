// The one logging facade of the engine. Records carry a level and a target, the
// source file that says them by its path under src/ ("zantho::vm::vm_runner" for
// src/vm/vm_runner.cpp), or a channel of its own ("zantho::trace", "zantho::perf");
// they print to standard output once init_logging ran.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zantho::logger {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

// Installs the process-wide logger: targets under "zantho" at engine_level, the
// rest at base_level. Only the first call installs; later ones log and keep it.
void init_logging(Level engine_level, Level base_level);

// True when a record of this level and target would go anywhere.
bool enabled(Level level, std::string_view target);

// Emits one record (no-op unless enabled). A record printed a moment ago is
// counted instead of printed again, and the count said once (see RepeatFolder).
void write(Level level, std::string_view target, std::string_view message);

// The printed form: ESC[{code}m[{LEVEL}][{target}] : \n    -> {message}ESC[0m,
// without the two escape sequences when colour is off.
std::string format_record(Level level, std::string_view target, std::string_view message, bool colour = true);

// Colour goes only to a terminal, and never when NO_COLOR is set to a non-empty value.
bool colour_wanted(bool is_terminal, const char* no_color);

// Test hook: while alive, every record (whatever the filters, repeats too) also goes to the sink.
class ScopedCapture {
 public:
  using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;
  explicit ScopedCapture(Sink sink);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

 private:
  Sink sink_;
};

}  // namespace zantho::logger

#define ZANTHO_LOG(level, target, ...)                                                  \
  do {                                                                                  \
    if (::zantho::logger::enabled((level), (target)))                                   \
      ::zantho::logger::write((level), (target), ::fmt::format(__VA_ARGS__));           \
  } while (0)
#define ZLOG_ERROR(target, ...) ZANTHO_LOG(::zantho::logger::Level::Error, target, __VA_ARGS__)
#define ZLOG_WARN(target, ...) ZANTHO_LOG(::zantho::logger::Level::Warn, target, __VA_ARGS__)
#define ZLOG_INFO(target, ...) ZANTHO_LOG(::zantho::logger::Level::Info, target, __VA_ARGS__)
#define ZLOG_DEBUG(target, ...) ZANTHO_LOG(::zantho::logger::Level::Debug, target, __VA_ARGS__)
#define ZLOG_TRACE(target, ...) ZANTHO_LOG(::zantho::logger::Level::Trace, target, __VA_ARGS__)
