/*
 * Keeps 2048 script flags packed eight to a byte in world.flags, keyed by byte index. FlagGet
 * reads one bit as a boolean, and FlagSet sets or clears it by the truth of its second argument.
 */
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::flag";
constexpr uint32_t kFlagCount = 2048;

Result<Variant> get_flag(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "get_flag: Invalid id_bit_pos type");
    return Variant();
  }
  // A negative id becomes huge as unsigned and fails the bound check below.
  uint32_t n = uint32_t(args[0].as_int());
  if (n >= kFlagCount) {
    ZLOG_ERROR(kTarget, "get_flag: invalid id_bit_pos : {}", args[0].as_int());
    return Variant();
  }
  // Flag 10 lives in byte 10 >> 3 = 1, at bit 10 & 7 = 2. The largest id, 2047, gives byte 255, so
  // the key fits uint8_t. A byte that was never written reads as 0.
  auto it = world.flags.find(uint8_t(n >> 3));
  uint8_t byte = it == world.flags.end() ? 0 : it->second;
  return Variant::boolean((byte >> (n & 7)) & 1);
}

Result<Variant> set_flag(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "set_flag: Invalid id_bit_pos type");
    return Variant();
  }
  uint32_t n = uint32_t(args[0].as_int());
  if (n >= kFlagCount) {
    ZLOG_ERROR(kTarget, "set_flag: invalid id_bit_pos : {}", args[0].as_int());
    return Variant();
  }
  // operator[] creates a zero byte on the first write to it.
  uint8_t& byte = world.flags[uint8_t(n >> 3)];
  uint8_t bit = uint8_t(1u << (n & 7));
  if (args[1].truthy()) byte |= bit;
  else byte &= uint8_t(~bit);
  return Variant();
}

const SyscallEntry kEntries[] = {entry<get_flag>("FlagGet"), entry<set_flag>("FlagSet")};

}  // namespace

std::span<const SyscallEntry> flag_syscalls() { return kEntries; }

}  // namespace zantho
