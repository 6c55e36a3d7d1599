// The save and load host functions: they only set requests in the save manager,
// the second dissolve and the thread queue; the frame loop writes the slot file
// and the VM tick carries out the load.
#include <fmt/format.h>

#include "base/logger.hpp"
#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "syscalls/save_load.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

// Log target shared by every message in this file.
constexpr const char* kTarget = "zantho::syscalls::save_load";

using syscall_args::int_in;

// Renders an argument of the wrong kind for the error messages below.
std::string debug_of(const Variant& v) { return v.debug(); }

// SaveCreate dispatches on the Int in args[0]. Ids 0 to 2 copy the text of args[1] into the save
// manager's title, scene title or script content, and silently ignore a value that is not text. Id
// 3 asks for a snapshot. Every path answers Nil.
Result<Variant> save_create(GameData& world, const SyscallArgs& args) {
  const Variant& fnid = args[0];
  if (!fnid.is_int()) {
    ZLOG_ERROR(kTarget, "save_create: invalid fnid type: {}", debug_of(fnid));
    return Variant();
  }
  SaveManager& save = world.save;
  const Variant& value = args[1];
  switch (fnid.as_int()) {
    case 0:
      if (value.is_text()) save.current_title = std::string(value.text());
      break;
    case 1:
      if (value.is_text()) save.current_scene_title = std::string(value.text());
      break;
    case 2:
      if (value.is_text()) save.current_script_content = std::string(value.text());
      break;
    case 3:
      // int_in yields no value for a non-Int or a number outside 0..999. In that case prepare_save
      // still asks for a snapshot, but no save into a slot is requested.
      prepare_save(world, int_in(value, 0, 999));
      break;
    default:
      ZLOG_ERROR(kTarget, "save_create: invalid fnid: {}", fnid.as_int());
  }
  return Variant();
}

// Thin adapters that pass only the first argument to the public workers, which the quick-save and
// menu paths also call.
Result<Variant> save_write_fn(GameData& world, const SyscallArgs& args) { return save_write(world, args[0]); }
Result<Variant> load_fn(GameData& world, const SyscallArgs& args) { return load(world, args[0]); }

// The header field of a slot, loaded on first use.
const SaveItem* slot_header(GameData& world, uint32_t slot) {
  (void)world.save.load_savedata(slot, world.nls);
  // Any error from load_savedata is dropped, so the item may be null. save_data then answers its
  // fallback values.
  return world.save.slot_item(slot);
}

// Loads the slot's thumbnail into graph args[2] (0..4095), at the size set by SaveThumbSize. Each
// failure is logged and stops before the texture is touched.
void thumbnail_into_picture(GameData& world, uint32_t slot, const Variant& picture) {
  auto graph = int_in(picture, 0, 4095);
  if (!graph) return;
  const uint32_t w = world.save.thumb_width, h = world.save.thumb_height;
  // Both sizes stay zero until a valid SaveThumbSize, so no thumbnail can be built before one.
  if (w == 0 || h == 0) {
    ZLOG_WARN(kTarget, "save_data: thumbnail size is 0, call SaveThumbSize first");
    return;
  }
  auto thumb = world.save.get_save_thumb(slot, w, h);
  if (!thumb) {
    ZLOG_ERROR(kTarget, "save_data: failed to get save thumb: {}", thumb.error().to_string());
    return;
  }
  if (auto st = world.motion.load_texture_from_buff(uint16_t(*graph), std::move(*thumb), w, h); !st) {
    ZLOG_ERROR(kTarget, "save_data: failed to load texture from buff: {}", st.error().to_string());
    return;
  }
  world.motion.refresh_prims(uint16_t(*graph));
}

// SaveData dispatches on function ids 0..13. A Nil id is ignored without a log. Id 0 needs no
// slot, ids 1 to 3 and 13 act on the slot, and ids 4 to 12 read its header.
Result<Variant> save_data(GameData& world, const SyscallArgs& args) {
  const Variant& fnid = args[0];
  if (fnid.is_nil()) return Variant();
  if (!fnid.is_int()) {
    ZLOG_ERROR(kTarget, "save_data: invalid fnid type: {}", debug_of(fnid));
    return Variant();
  }
  const int32_t fn = fnid.as_int();
  if (fn < 0 || fn > 13) {
    ZLOG_ERROR(kTarget, "save_data: invalid fnid: {}: unknown SaveData function id: {}", fn, fn);
    return Variant();
  }
  SaveManager& save = world.save;
  if (fn == 0) {
    save.refresh_all_savedata(world.nls);
    return Variant();
  }
  // A slot that is not an Int in 0..999 answers Nil without a log.
  auto slot = int_in(args[1], 0, 999);
  if (!slot) return Variant();
  const uint32_t s = uint32_t(*slot);
  switch (fn) {
    case 1:
      return save.test_save_slot(s) ? Variant::truth() : Variant();
    case 2:
      save.delete_savedata(s);
      return Variant();
    case 3: {
      // Copying needs a destination slot in 0..999 too; failures are only logged.
      auto to = int_in(args[2], 0, 999);
      if (!to) return Variant();
      if (auto st = save.copy_savedata(s, uint32_t(*to), world.nls); !st)
        ZLOG_ERROR(kTarget, "save_data: failed to copy save data: {}", st.error().to_string());
      return Variant();
    }
    case 13:
      thumbnail_into_picture(world, s, args[2]);
      return Variant();
    default:
      break;
  }
  // From here on fn is one of 4..12, since every other id has already returned.
  const SaveItem* item = slot_header(world, s);
  switch (fn) {
    case 4: return Variant::string(item ? item->title : "");
    case 5: return Variant::string(item ? item->scene_title : "");
    case 6: return Variant::string(item ? item->script_content : "");
    // A slot with no header answers empty strings and these sentinels: 65535 for the year and 255
    // for the other time fields.
    case 7: return Variant::integer(item ? item->time.year : 65535);
    case 8: return Variant::integer(item ? item->time.month : 255);
    case 9: return Variant::integer(item ? item->time.day : 255);
    case 10: return Variant::integer(item ? item->time.weekday : 255);
    case 11: return Variant::integer(item ? item->time.hour : 255);
    // The default case stands for id 12 only.
    default: return Variant::integer(item ? item->time.minute : 255);
  }
}

// Width must be in 20..200 and height in 15..150. If either is invalid, neither is stored: (160,
// 200) keeps the old size because 200 > 150.
Result<Variant> save_thumb_size(GameData& world, const SyscallArgs& args) {
  auto w = int_in(args[0], 20, 200);
  auto h = int_in(args[1], 15, 150);
  if (w && h) {
    world.save.thumb_width = uint32_t(*w);
    world.save.thumb_height = uint32_t(*h);
  }
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<save_create>("SaveCreate"), entry<save_write_fn>("SaveWrite"), entry<load_fn>("Load"),
    entry<save_data>("SaveData"), entry<save_thumb_size>("SaveThumbSize"),
};

}  // namespace

// Resets prepared_bytes so the next save uses a fresh snapshot rather than stale bytes. Halt is
// queued whether or not a slot is given.
void prepare_save(GameData& world, std::optional<int32_t> slot) {
  SaveManager& save = world.save;
  save.prepared_bytes.reset();
  save.snapshot_wanted = true;
  if (slot) {
    save.save_requested = true;
    save.current_slot = *slot;
  }
  world.requests.push(ThreadRequest::Halt);
}

// SaveWrite rejects a slot that is not an Int or lies outside 0..999, then marks a save into it.
Variant save_write(GameData& world, const Variant& slot) {
  if (!slot.is_int()) {
    ZLOG_ERROR(kTarget, "save_write: invalid slot : {}", debug_of(slot));
    return Variant();
  }
  if (slot.as_int() < 0 || slot.as_int() > 999) {
    ZLOG_ERROR(kTarget, "save_write: invalid slot : {}", slot.as_int());
    return Variant();
  }
  SaveManager& save = world.save;
  // Bytes already prepared by an earlier SaveCreate 3 are reused; only when none exist is a
  // snapshot wanted and the thread halted.
  if (!save.prepared_bytes) {
    save.snapshot_wanted = true;
    world.requests.push(ThreadRequest::Halt);
  }
  save.save_requested = true;
  save.current_slot = slot.as_int();
  return Variant();
}

// Load answers Truth only when the slot is an Int in 0..999. The load itself happens later; the
// thread is queued to wait on the fade (DissolveWait) and then Halt, in that order.
Variant load(GameData& world, const Variant& slot) {
  if (!slot.is_int()) {
    ZLOG_ERROR(kTarget, "load: invalid slot : {}", debug_of(slot));
    return Variant();
  }
  if (slot.as_int() < 0 || slot.as_int() > 999) {
    ZLOG_ERROR(kTarget, "load: invalid slot : {}", slot.as_int());
    return Variant();
  }
  world.save.load_requested = true;
  world.save.load_slot = slot.as_int();
  world.motion.dissolve2.start_load_fade();
  world.requests.push(ThreadRequest::DissolveWait);
  world.requests.push(ThreadRequest::Halt);
  return Variant::truth();
}

// Same flags and fade as load, but with no range check and no thread requests.
void request_menu_load(GameData& world, uint32_t slot) {
  world.save.load_requested = true;
  world.save.load_slot = int32_t(slot);
  world.motion.dissolve2.start_load_fade();
}

std::span<const SyscallEntry> save_load_syscalls() { return kEntries; }

}  // namespace zantho
