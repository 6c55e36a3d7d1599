/*
 * Reads the trace switches from the environment: a token list in ZANTHO_TRACE, six boolean
 * variables and five numbers. Each value must be valid UTF-8, is decoded to code points, and is
 * trimmed and split by Unicode white space. build_config combines them into a TraceConfig, which
 * config() builds once and caches. log_if emits a line only when both its switch and the logger's
 * Info filter for "zantho::trace" allow it.
 */
#include "base/trace.hpp"

#include <cstdlib>
#include <limits>
#include <string>

#include "base/utf8.hpp"
#include "base/logger.hpp"

namespace zantho::trace {
namespace {

// Unicode White_Space, which is what the switches are trimmed and split by.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string ascii_lower(std::u32string_view s) {
  std::u32string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return out;
}

std::optional<std::string_view> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view v(value);
  // A value that is not UTF-8 is treated like an unset one.
  if (!utf8::is_valid(v)) return std::nullopt;
  return v;
}

uint8_t token_flags(std::u32string_view token) {
  if (token == U"vm") return kVm;
  if (token == U"sc" || token == U"syscall") return kSyscall;
  if (token == U"prim") return kPrim;
  if (token == U"tree" || token == U"prim_tree") return kPrimTree;
  if (token == U"motion") return kMotion;
  if (token == U"render") return kRender;
  if (token == U"all") return kAll;
  // Unknown tokens add nothing and are ignored silently.
  return 0;
}

// Decimal digits after an optional '+'; anything else, or overflow, is nullopt.
template <class T>
std::optional<T> parse_unsigned(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::u32string text = utf8::decode(*value);
  std::u32string_view digits = trim(text);
  // After the surrounding space is trimmed, one leading '+' is allowed: " +42 " gives 42, while
  // "-1", "+", "4 2" and "" give nullopt.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  T result = 0;
  for (char32_t c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    T d = T(c - '0');
    // This is true exactly when result * 10 + d would exceed max. For uint64_t, with result
    // 1844674407370955161, d = 5 passes and gives 18446744073709551615, while d = 6 fails.
    if (result > (std::numeric_limits<T>::max() - d) / 10) return std::nullopt;
    result = result * 10 + d;
  }
  return result;
}

}  // namespace

uint8_t parse_flags(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::u32string text = utf8::decode(*value);
  uint8_t flags = 0;
  size_t start = 0;
  // The loop runs to i == size so that the last token is processed. Spaces, ',' and ';' separate
  // tokens, and empty tokens are skipped: "VM, prim;;tree" gives 1|4|8 = 13.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != ';') continue;
    std::u32string_view token = trim(std::u32string_view(text).substr(start, i - start));
    if (!token.empty()) flags |= token_flags(ascii_lower(token));
    start = i + 1;
  }
  return flags;
}

bool parse_bool(std::optional<std::string_view> value) {
  if (!value) return false;
  std::u32string v = ascii_lower(trim(utf8::decode(*value)));
  // Any other non-empty value is true, including "yes", "2" and "maybe". The comparison is
  // case-insensitive, so "OFF" is false.
  return !(v.empty() || v == U"0" || v == U"no" || v == U"off" || v == U"false");
}

uint64_t parse_u64(std::optional<std::string_view> value, uint64_t fallback) {
  return parse_unsigned<uint64_t>(value).value_or(fallback);
}

size_t parse_usize(std::optional<std::string_view> value, size_t fallback) {
  return parse_unsigned<size_t>(value).value_or(fallback);
}

bool parse_bool_env(const char* name) { return parse_bool(read_env(name)); }
uint64_t parse_u64_env(const char* name, uint64_t fallback) { return parse_u64(read_env(name), fallback); }
size_t parse_usize_env(const char* name, size_t fallback) { return parse_usize(read_env(name), fallback); }

TraceConfig build_config() {
  TraceConfig c;
  // The boolean switches are OR-ed on top of the list, so a false switch never clears a flag that
  // the list set.
  c.flags = parse_flags(read_env("ZANTHO_TRACE"));
  struct Switch {
    const char* name;
    uint8_t flag;
  };
  for (auto [name, flag] : {Switch{"ZANTHO_TRACE_VM", kVm}, Switch{"ZANTHO_TRACE_SYSCALL", kSyscall},
                            Switch{"ZANTHO_TRACE_PRIM", kPrim}, Switch{"ZANTHO_TRACE_PRIM_TREE", kPrimTree},
                            Switch{"ZANTHO_TRACE_MOTION", kMotion}, Switch{"ZANTHO_TRACE_RENDER", kRender}}) {
    if (parse_bool_env(name)) c.flags |= flag;
  }
  // A value that is unset, malformed or overflowing keeps the default, while 0 is accepted.
  c.prim_tree_every = parse_u64_env("ZANTHO_TRACE_PRIM_TREE_EVERY", c.prim_tree_every);
  c.motion_every = parse_u64_env("ZANTHO_TRACE_MOTION_EVERY", c.motion_every);
  c.prim_tree_max_nodes = parse_usize_env("ZANTHO_TRACE_PRIM_TREE_MAX_NODES", c.prim_tree_max_nodes);
  c.prim_tree_max_depth = parse_usize_env("ZANTHO_TRACE_PRIM_TREE_MAX_DEPTH", c.prim_tree_max_depth);
  c.motion_max = parse_usize_env("ZANTHO_TRACE_MOTION_MAX", c.motion_max);
  return c;
}

const TraceConfig& config() {
  // Changes to the environment after the first call are never seen.
  static const TraceConfig instance = build_config();  // first caller builds, others wait
  return instance;
}

void log_if(uint8_t flag, std::string_view message) {
  if (!on(flag)) return;
  // "zantho::trace" is an engine target, so engine_level decides whether the line prints.
  if (logger::enabled(logger::Level::Info, kTarget)) logger::write(logger::Level::Info, kTarget, message);
}

void render(std::string_view message) { log_if(kRender, message); }
void syscall(std::string_view message) { log_if(kSyscall, message); }

}  // namespace zantho::trace
