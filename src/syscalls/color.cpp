/*
 * Writes one entry of the motion colour palette: the id picks the entry, and up to four more Ints
 * replace its red, green, blue and alpha.
 */
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::color";

Result<Variant> color_set(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "Invalid color id");
    return Variant();
  }
  // Casting to unsigned turns a negative id into a huge value, so this one check rejects both
  // ends.
  if (uint32_t(args[0].as_int()) > 255) {
    ZLOG_ERROR(kTarget, "id must be in range 0..256");
    return Variant();
  }
  ColorItem& c = world.motion.color_manager.at(uint8_t(args[0].as_int()));
  uint8_t* parts[4] = {&c.r, &c.g, &c.b, &c.a};
  // Only Int components are written and the others keep their old value; each keeps its low byte,
  // so 300 becomes 44 and -1 becomes 255.
  for (size_t i = 0; i < 4; ++i)
    if (args[i + 1].is_int()) *parts[i] = uint8_t(uint32_t(args[i + 1].as_int()) & 0xFF);
  return Variant();
}

const SyscallEntry kEntries[] = {entry<color_set>("ColorSet")};

}  // namespace

std::span<const SyscallEntry> color_syscalls() { return kEntries; }

}  // namespace zantho
