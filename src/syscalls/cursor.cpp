/*
 * Gives scripts control of the mouse cursor. Moving it updates the input record and queues a
 * window warp, and showing it sets the window's visible flag. Changing it picks one of ids 0..3
 * and restarts a loaded cursor when that cursor becomes current.
 */
#include "vm/global.hpp"
#include "syscalls/families.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

Result<Variant> cursor_move(GameData& w, const SyscallArgs& args) {
  if (!args[0].is_int() || !args[1].is_int()) return Variant();
  // Read before touching the input record: the globals lock is never taken inside it.
  int32_t follow = get_int_var(15);
  // With a Nil third argument, the cursor moves only when global 15 holds 1.
  if (args[2].is_nil() && follow != 1) return Variant();
  int32_t x = args[0].as_int(), y = args[1].as_int();
  w.input.set_cursor(x, y);
  w.input.set_cursor_inside(true);
  w.window.warp_pending = true;
  w.window.warp_x = x;
  w.window.warp_y = y;
  return Variant();
}

Result<Variant> cursor_show(GameData& w, const SyscallArgs& args) {
  w.window.cursor_visible = args[0].truthy() ? 1 : 0;
  return Variant();
}

Result<Variant> cursor_change(GameData& w, const SyscallArgs& args) {
  if (!args[0].is_int() || uint32_t(args[0].as_int()) > 3) return Variant();
  uint32_t id = uint32_t(args[0].as_int());
  // Id 0 skips the lookup, so it always takes the fallback branch and clears the custom cursor.
  auto it = id == 0 ? w.cursors.end() : w.cursors.find(id);
  if (it != w.cursors.end()) {
    // Choosing the cursor that is already current returns early, so restart() is not called again.
    if (w.current_cursor_id == id) return Variant();
    it->second.restart();
    w.current_cursor_id = id;
  } else {
    w.current_cursor_id = id;
    w.window.custom_cursor = 0;
  }
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<cursor_show>("CursorShow"), entry<cursor_move>("CursorMove"), entry<cursor_change>("CursorChange"),
};

}  // namespace

std::span<const SyscallEntry> cursor_syscalls() { return kEntries; }

}  // namespace zantho
