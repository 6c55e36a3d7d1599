// Script functions for parts pictures: load, assign, draw, tone and the timed
// draws (parts motions). A bad argument does nothing, silently.
#include <fmt/format.h>

#include "base/perf.hpp"
#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using syscall_args::int_in;

// Failures the script never hears of; written only as performance records.
void perf_note(const std::string& text) {
  // A note is written only when a clock is installed and Info is enabled for zantho::perf. The
  // timestamp comes from calling that clock.
  if (perf::CLOCK.load() && logger::enabled(logger::Level::Info, "zantho::perf")) {
    ZLOG_INFO("zantho::perf", "[diag t={}us] {}", perf::CLOCK.load()(), text);
  }
}

// Ids run 0..63 by default. The motion stop and test pass lowest = 1, so PartsMotionStop(0) does
// nothing and PartsMotionTest(0) answers false.
std::optional<uint8_t> parts_id(const Variant& v, int64_t lowest = 0) {
  auto id = int_in(v, lowest, 63);
  if (!id) return std::nullopt;
  return static_cast<uint8_t>(*id);
}

// A text loads a texture, and any read or load failure only reaches perf_note. Nil clears the
// item, and other kinds leave it as it is. With a valid id, the part's motion is stopped in every
// one of these cases.
Result<Variant> parts_load(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  if (!id) return Variant();
  PartsManager& pm = world.motion.parts_manager;
  PartsItem& item = pm.items[*id];
  const Variant& path = args[1];
  if (path.is_text()) {
    const std::string name(path.text());
    auto bytes = world.game_files().read_file(name);
    Status st = bytes.ok() ? item.load_texture(name, *bytes, world.motion.max_picture_side)
                           : Status(std::move(bytes).error());
    if (!st.ok()) perf_note(fmt::format("parts load FAILED id={} path={:?}: {}", *id, name, st.error().to_string()));
  } else if (path.is_nil()) {
    item.clear();
  }
  pm.stop_motion(*id);
  return Variant();
}

Result<Variant> parts_assign(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  if (!id) return Variant();
  PartsManager& pm = world.motion.parts_manager;
  // A slot outside 0..4095 keeps the old prim id, but the motion is still stopped.
  if (auto slot = int_in(args[1], 0, 4095)) pm.items[*id].prim_id = static_cast<int16_t>(*slot);
  pm.stop_motion(*id);
  return Variant();
}

Result<Variant> parts_select(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  auto entry = int_in(args[1], 0, 255);
  if (!id || !entry) return Variant();
  auto st = world.motion.draw_parts_to_texture(*id, static_cast<uint32_t>(*entry), world.game_files());
  if (!st.ok()) perf_note(fmt::format("parts select FAILED id={} entry={}: {}", *id, *entry, st.error().to_string()));
  return Variant();
}

Result<Variant> parts_rgb(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  if (!id) return Variant();
  // A tone that is missing or outside 0..200 becomes 100.
  auto tone = [](const Variant& v) { return int_in(v, 0, 200).value_or(100); };
  world.motion.parts_manager.items[*id].color_tone(tone(args[1]), tone(args[2]), tone(args[3]));
  return Variant();
}

// The id, the entry (0..255) and the duration (1..300000) must all be valid, or nothing is set.
Result<Variant> parts_motion(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  auto entry = int_in(args[1], 0, 255);
  auto duration = int_in(args[2], 1, 300000);
  if (!id || !entry || !duration) return Variant();
  world.motion.parts_manager.set_motion(*id, static_cast<uint8_t>(*entry), static_cast<uint32_t>(*duration));
  return Variant();
}

Result<Variant> parts_motion_pause(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0]);
  auto flag = int_in(args[1], 0, 1);
  // The running flag is set only for 0 or 1: a flag of 1 sets it and 0 clears it.
  if (id && flag) world.motion.parts_manager.items[*id].running = *flag == 1;
  return Variant();
}

Result<Variant> parts_motion_stop(GameData& world, const SyscallArgs& args) {
  if (auto id = parts_id(args[0], 1)) world.motion.parts_manager.stop_motion(*id);
  return Variant();
}

Result<Variant> parts_motion_test(GameData& world, const SyscallArgs& args) {
  auto id = parts_id(args[0], 1);
  return Variant::boolean(id && world.motion.parts_manager.motion_running(*id));
}

const SyscallEntry kEntries[] = {
    entry<parts_load>("PartsLoad"), entry<parts_assign>("PartsAssign"), entry<parts_select>("PartsSelect"),
    entry<parts_rgb>("PartsRGB"), entry<parts_motion>("PartsMotion"),
    entry<parts_motion_pause>("PartsMotionPause"), entry<parts_motion_stop>("PartsMotionStop"),
    entry<parts_motion_test>("PartsMotionTest"),
};

}  // namespace

// The span refers to a namespace-scope array, so it stays valid for the whole program.
std::span<const SyscallEntry> parts_syscalls() { return kEntries; }

}  // namespace zantho
