// Trace switches read from the environment once per process. Trace lines go out at
// info level with the target "zantho::trace".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zantho {

struct TraceConfig {
  uint8_t flags = 0;  // trace::kVm | kSyscall | ...
  uint64_t prim_tree_every = 60;
  uint64_t motion_every = 30;
  size_t prim_tree_max_nodes = 256;
  size_t prim_tree_max_depth = 32;
  size_t motion_max = 16;

  bool has(uint8_t flag) const { return (flags & flag) != 0; }
};

namespace trace {

inline constexpr std::string_view kTarget = "zantho::trace";

inline constexpr uint8_t kVm = 1;
inline constexpr uint8_t kSyscall = 2;
inline constexpr uint8_t kPrim = 4;
inline constexpr uint8_t kPrimTree = 8;
inline constexpr uint8_t kMotion = 16;
inline constexpr uint8_t kRender = 32;
inline constexpr uint8_t kAll = 63;

// Reads "ZANTHO_TRACE", the six boolean switches and the five numbers now.
TraceConfig build_config();
// The process-wide copy, built on first use and read-only afterwards.
const TraceConfig& config();
// True when the switch is on in the process-wide copy.
inline bool on(uint8_t flag) { return config().has(flag); }

// Environment readers: unset or non-UTF-8 values give false / the default.
bool parse_bool_env(const char* name);
uint64_t parse_u64_env(const char* name, uint64_t fallback);
size_t parse_usize_env(const char* name, size_t fallback);

// The same rules on a value already read (nullopt: unset or not UTF-8).
uint8_t parse_flags(std::optional<std::string_view> value);
bool parse_bool(std::optional<std::string_view> value);
uint64_t parse_u64(std::optional<std::string_view> value, uint64_t fallback);
size_t parse_usize(std::optional<std::string_view> value, size_t fallback);

// Log the message at info level, target "zantho::trace", when the switch is on.
void render(std::string_view message);
void syscall(std::string_view message);
void log_if(uint8_t flag, std::string_view message);

}  // namespace trace
}  // namespace zantho
