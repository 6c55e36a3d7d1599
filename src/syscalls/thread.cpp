/*
 * The script thread syscalls check their integer arguments and turn each call into a ThreadRequest
 * pushed onto world.requests, so no handler touches a thread directly. When an argument is bad,
 * the handler logs it and skips the push, and every handler returns a default Variant either way.
 * The six handlers reach callers through kEntries under their script names, and thread_syscalls
 * hands that table out.
 */
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::thread";

// The cast to uint32_t turns negatives into huge values, so one comparison rejects both sides: -1
// becomes 4294967295 and fails, and so does 32.
bool valid_thread_id(const Variant& v) { return v.is_int() && uint32_t(v.as_int()) < 32; }

Result<Variant> thread_start(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "thread_start: invalid id type");
  } else if (!args[1].is_int()) {
    ZLOG_ERROR(kTarget, "thread_start: invalid addr type");
  } else if (!valid_thread_id(args[0])) {
    ZLOG_ERROR(kTarget, "thread_start: invalid id");
  } else {
    // The address is cast to uint32_t without a range check, so a negative address goes on as its
    // unsigned bit pattern.
    world.requests.push(ThreadRequest::Start, uint32_t(args[0].as_int()), uint32_t(args[1].as_int()));
  }
  return Variant();
}

Result<Variant> thread_wait(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "thread_wait: invalid time type");
  } else if (args[0].as_int() < 0) {
    ZLOG_ERROR(kTarget, "thread_wait: invalid time");
  } else {
    world.requests.push(ThreadRequest::Wait, uint32_t(args[0].as_int()));
  }
  return Variant();
}

Result<Variant> thread_sleep(GameData& world, const SyscallArgs& args) {
  // Unlike thread_start, the id is not range-checked, and any integer is pushed after the cast.
  if (!args[0].is_int()) ZLOG_ERROR(kTarget, "thread_sleep: invalid id type");
  else world.requests.push(ThreadRequest::Sleep, uint32_t(args[0].as_int()));
  return Variant();
}

Result<Variant> thread_raise(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) ZLOG_ERROR(kTarget, "thread_raise: invalid id type");
  else world.requests.push(ThreadRequest::Raise, uint32_t(args[0].as_int()));
  return Variant();
}

Result<Variant> thread_next(GameData& world, const SyscallArgs&) {
  world.requests.push(ThreadRequest::Next);
  return Variant();
}

Result<Variant> thread_exit(GameData& world, const SyscallArgs& args) {
  // An integer id pushes Exit with flag 1 and that id once it passes the 0..31 check. Any other
  // kind of argument pushes flag 0 with id 0.
  if (args[0].is_int()) {
    if (!valid_thread_id(args[0])) {
      ZLOG_ERROR(kTarget, "thread_exit: invalid id");
      return Variant();
    }
    world.requests.push(ThreadRequest::Exit, 1, uint32_t(args[0].as_int()));
  } else {
    world.requests.push(ThreadRequest::Exit, 0, 0);
  }
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<thread_start>("ThreadStart"), entry<thread_wait>("ThreadWait"), entry<thread_sleep>("ThreadSleep"),
    entry<thread_raise>("ThreadRaise"), entry<thread_next>("ThreadNext"), entry<thread_exit>("ThreadExit"),
};

}  // namespace

std::span<const SyscallEntry> thread_syscalls() { return kEntries; }

}  // namespace zantho
