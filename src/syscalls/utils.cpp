/*
 * These are miscellaneous script syscalls: integer-to-text and float-to-int conversion, random
 * floats, debug logging, window and exit control, and dissolve waits. Most handlers only read or
 * set fields of GameData or push a ThreadRequest. ExitDialog also raises a process-wide flag that
 * is guarded by a mutex. take_pending_exit_dialog_request reads that flag and clears it in one
 * locked step, so each request is seen once, and reset_exit_dialog_state clears it by taking the
 * value and discarding it.
 */
#include "syscalls/utils.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <string>

#include "base/random.hpp"
#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::utils";

struct ExitDialogState {
  bool pending = false;
};

// Function-local statics are built on first use, and that construction is thread-safe, so the
// mutex and the flag both exist before any caller locks.
std::mutex& exit_dialog_mutex() {
  static std::mutex m;
  return m;
}
ExitDialogState& EXIT_DIALOG_STATE() {
  static ExitDialogState state;
  return state;
}

// Script text can hold anything; keep the log one line per record.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
    else out.push_back(char(c));
  }
  return out;
}

Result<Variant> int_to_text(GameData&, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "int_to_text: Invalid value type");
    return Variant();
  }
  // A width outside 0..65535 cannot be honoured: treated like a width of the wrong kind.
  if (!args[1].is_int() || args[1].as_int() < 0 || args[1].as_int() > 65535) {
    ZLOG_ERROR(kTarget, "int_to_text: Invalid width type");
    return Variant();
  }
  int64_t value = args[0].as_int();
  size_t width = size_t(args[1].as_int());
  // The digits come from the magnitude, and the sign is kept apart so that padding can go between
  // them.
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string sign = value < 0 ? "-" : "";
  // The sign counts toward the width and the zeros go after it: -42 with width 5 gives "-0042". A
  // width at or below the text's length adds nothing.
  if (sign.size() + digits.size() < width) digits.insert(0, width - sign.size() - digits.size(), '0');
  return Variant::string(sign + digits);
}

Result<Variant> float_to_int(GameData&, const SyscallArgs& args) {
  if (!args[0].is_float()) {
    ZLOG_WARN(kTarget, "float_to_int: Invalid value type");
    return Variant::integer(0);
  }
  float f = args[0].as_float();
  // NaN maps to 0 and out-of-range values saturate, because converting such a float to int32_t is
  // undefined. 2147483647.0f rounds to 2^31 as a float, so the >= test catches exactly the values
  // that are too large.
  if (std::isnan(f)) return Variant::integer(0);
  if (f >= 2147483647.0f) return Variant::integer(std::numeric_limits<int32_t>::max());
  if (f <= -2147483648.0f) return Variant::integer(std::numeric_limits<int32_t>::min());
  return Variant::integer(int32_t(f));
}

Result<Variant> rand_value(GameData&, const SyscallArgs&) {
  // Divided in double and rounded to f32: values from 2^32 - 128 up round to 1.0,
  // so the result is kept below 1 by taking the largest f32 under it then.
  uint32_t r = platform_random::next_u32();
  float f = float(double(r) / 4294967296.0);
  if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
  return Variant::real(f);
}

Result<Variant> debmess(GameData&, const SyscallArgs& args) {
  if (!args[0].is_text()) {
    ZLOG_ERROR(kTarget, "debug_message: Invalid message type");
    return Variant();
  }
  // args[1] is printed through its debug text whatever its kind, so only the message has to be
  // text.
  ZLOG_INFO(kTarget, "DEBUG => {}: {}", escape_controls(args[0].text()), escape_controls(args[1].debug()));
  return Variant();
}

Result<Variant> breakpoint(GameData&, const SyscallArgs&) {
  ZLOG_INFO(kTarget, "Break point");
  return Variant();
}

Result<Variant> window_mode(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "window_mode: invalid mode type");
    return Variant();
  }
  int32_t mode = args[0].as_int();
  // Modes -1, 0 and 1 queue a window change and answer 1. Modes 2 and 3 only answer. Modes 4, 5
  // and 6 set, clear and read is_first_frame.
  switch (mode) {
    case -1:
    case 0:
    case 1:
      world.render_flag = 1;
      // For the host's window: 0 windowed, 1 borderless full screen, -1 exclusive.
      world.window.mode_request_pending = true;
      world.window.requested_mode = mode == -1 ? 2u : uint32_t(mode);
      return Variant::integer(1);
    case 2: return Variant::integer(1);
    case 3: return Variant::truth();
    case 4: world.is_first_frame = true; return Variant();
    case 5: world.is_first_frame = false; return Variant();
    case 6: return Variant::boolean(world.is_first_frame);
    default:
      ZLOG_ERROR(kTarget, "window_mode: invalid mode value {}", mode);
      return Variant();
  }
}

Result<Variant> exit_mode(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "exit_mode: Invalid mode type");
    // A mode of the wrong kind changes nothing; answering True would tell the
    // script that a quit was requested.
    return Variant();
  }
  // Mode 0 is a poll: it answers True once per request, clearing exit_requested, and a default
  // Variant otherwise. Mode 3 records the calling thread in exit_thread and queues Halt, mode 4
  // clears the flag, and unknown modes do nothing.
  switch (args[0].as_int()) {
    case 0:
      if (world.exit_requested) {
        world.exit_requested = false;
        return Variant::truth();
      }
      return Variant();
    case 1: world.close_immediate = true; break;
    case 2: world.close_immediate = false; break;
    case 3:
      world.exit_mode_flag = true;
      world.exit_thread = world.current_thread_id;
      world.exit_ready = false;
      world.requests.push(ThreadRequest::Halt);
      break;
    case 4:
      world.exit_mode_flag = false;
      world.exit_ready = false;
      break;
    default: break;
  }
  return Variant();
}

Result<Variant> exit_dialog(GameData& world, const SyscallArgs&) {
  request_exit_dialog();
  // The script is halted after the dialog flag is raised, so it does not run on past the request.
  world.requests.push(ThreadRequest::Halt);
  return Variant();
}

Result<Variant> dissolve_wait(GameData& world, const SyscallArgs& args) {
  uint32_t kind = world.main_dissolve_type();
  // A nil argument turns the call into a query that answers whether the main dissolve type is
  // nonzero. Otherwise a wait is queued only when the type is nonzero, so the script never blocks
  // when no dissolve is running.
  if (args[0].is_nil()) return Variant::boolean(kind != 0);
  if (kind != 0) world.requests.push(ThreadRequest::DissolveWait);
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<int_to_text>("IntToText"), entry<float_to_int>("FloatToInt"), entry<rand_value>("Rand"),
    entry<debmess>("Debmess"), entry<breakpoint>("BREAKPOINT"), entry<window_mode>("WindowMode"),
    entry<exit_mode>("ExitMode"), entry<exit_dialog>("ExitDialog"), entry<dissolve_wait>("DissolveWait"),
};

}  // namespace

void request_exit_dialog() {
  std::lock_guard lock(exit_dialog_mutex());
  EXIT_DIALOG_STATE().pending = true;
}

// The flag is read and cleared under one lock, so a request raised by another thread cannot slip
// in between the two and be lost.
bool take_pending_exit_dialog_request() {
  std::lock_guard lock(exit_dialog_mutex());
  bool pending = EXIT_DIALOG_STATE().pending;
  EXIT_DIALOG_STATE().pending = false;
  return pending;
}

// Discarding the taken value clears the flag under the same lock.
void reset_exit_dialog_state() { take_pending_exit_dialog_request(); }

std::span<const SyscallEntry> utils_syscalls() { return kEntries; }

}  // namespace zantho
