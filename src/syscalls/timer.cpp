/*
 * The script timer syscalls work on the slots in world.timers. TimerSet rearms a slot, TimerGet
 * reads its elapsed count either raw or scaled against its limit, and TimerSuspend sets one flag
 * that is shared by all slots. Slot ids go through the same unsigned cast as thread ids, so both
 * negative ids and ids of TimerManager::kCount or more are rejected. Each failure logs and returns
 * a default Variant, and the handlers never advance elapsed themselves.
 */
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::timer";

Result<Variant> timer_set(GameData& world, const SyscallArgs& args) {
  // The checks run in order and the first failure stops the call. Only a call that passes all of
  // them replaces the slot with a fresh active timer whose count starts at 0 and which holds the
  // given resolution.
  if (args.count() != 2) ZLOG_ERROR(kTarget, "timer_set: invalid number of arguments");
  else if (!args[0].is_int()) ZLOG_ERROR(kTarget, "timer_set: invalid id type");
  else if (uint32_t(args[0].as_int()) >= TimerManager::kCount) ZLOG_ERROR(kTarget, "timer_set: id should be in range 0..16");
  else if (!args[1].is_int()) ZLOG_ERROR(kTarget, "timer_set: invalid resolution type");
  else if (args[1].as_int() < 1 || args[1].as_int() > 100000)
    ZLOG_ERROR(kTarget, "timer_set: resolution should be in range 1..100000");
  else world.timers.timers[size_t(args[0].as_int())] = ScriptTimer{0, uint32_t(args[1].as_int()), true};
  return Variant();
}

Result<Variant> timer_get(GameData& world, const SyscallArgs& args) {
  if (args.count() != 2) {
    ZLOG_ERROR(kTarget, "timer_get: invalid number of arguments");
    return Variant();
  }
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "timer_get: invalid id type");
    return Variant();
  }
  if (uint32_t(args[0].as_int()) >= TimerManager::kCount) {
    ZLOG_ERROR(kTarget, "timer_get: id should be in range 0..16");
    return Variant();
  }
  const ScriptTimer& t = world.timers.timers[size_t(args[0].as_int())];
  // With an integer scale, the answer is elapsed as a share of limit multiplied by scale: scale
  // 100, elapsed 250 and limit 1000 give 100*250/1000 = 25. An inactive slot or a zero limit
  // answers the full scale, and a scale outside 1..10000 gives a default Variant.
  if (args[1].is_int()) {
    int32_t scale = args[1].as_int();
    if (scale < 1 || scale > 10000) return Variant();
    if (!t.active) return Variant::integer(scale);
    uint32_t product = uint32_t(scale) * t.elapsed;
    return Variant::integer(int32_t(t.limit ? product / t.limit : uint32_t(scale)));
  }
  // When the second argument is not an integer, the answer is the raw elapsed count, or 0 if the
  // slot is inactive.
  return Variant::integer(t.active ? int32_t(t.elapsed) : 0);
}

Result<Variant> timer_suspend(GameData& world, const SyscallArgs& args) {
  if (args.count() != 1) {
    ZLOG_ERROR(kTarget, "timer_suspend: invalid number of arguments");
    return Variant();
  }
  // Only True clears the flag. Any other argument, including False or nil, sets suspended.
  world.timers.suspended = args[0].kind() != VariantKind::True;
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<timer_set>("TimerSet"), entry<timer_get>("TimerGet"), entry<timer_suspend>("TimerSuspend"),
};

}  // namespace

std::span<const SyscallEntry> timer_syscalls() { return kEntries; }

}  // namespace zantho
