/*
 * Gives scripts the input manager's state. The getters take no arguments and return its current
 * fields, InputGetEvent removes one queued event per call, and the setters write single modes or
 * flags.
 */
#include "syscalls/families.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

Result<Variant> get_down(GameData& w, const SyscallArgs&) { return Variant::integer(int32_t(w.input.down)); }
Result<Variant> get_up(GameData& w, const SyscallArgs&) { return Variant::integer(int32_t(w.input.up)); }
Result<Variant> get_state(GameData& w, const SyscallArgs&) { return Variant::integer(int32_t(w.input.state)); }
Result<Variant> get_repeat(GameData& w, const SyscallArgs&) { return Variant::integer(int32_t(w.input.repeat)); }
Result<Variant> get_wheel(GameData& w, const SyscallArgs&) { return Variant::integer(w.input.wheel); }
Result<Variant> get_curs_x(GameData& w, const SyscallArgs&) { return Variant::integer(w.input.cursor_x); }
Result<Variant> get_curs_y(GameData& w, const SyscallArgs&) { return Variant::integer(w.input.cursor_y); }
Result<Variant> get_curs_in(GameData& w, const SyscallArgs&) { return Variant::boolean(w.input.cursor_inside); }

Result<Variant> get_event(GameData& w, const SyscallArgs&) {
  // An empty queue returns an empty Variant; otherwise the event becomes a table with code at key
  // 0, x at key 1 and y at key 2.
  auto event = w.input.pop_event();
  if (!event) return Variant();
  Table t;
  t.assign(0, Variant::integer(event->code));
  t.assign(1, Variant::integer(event->x));
  t.assign(2, Variant::integer(event->y));
  return Variant::table(std::move(t));
}

Result<Variant> flash(GameData& w, const SyscallArgs&) {
  w.input.flash();
  return Variant();
}

Result<Variant> set_click(GameData& w, const SyscallArgs& args) {
  // Only 0 and 1 are applied; any other value is ignored silently.
  if (args[0].is_int() && (args[0].as_int() == 0 || args[0].as_int() == 1))
    w.input.set_click_mode(uint32_t(args[0].as_int()));
  return Variant();
}

Result<Variant> control_mask(GameData& w, const SyscallArgs& args) {
  // This is the only handler here that fails the call: anything other than exactly one argument
  // returns an Error.
  if (args.count() != 1) return Error("control_mask: invalid number of arguments");
  w.input.control_mask = args[0].truthy();
  return Variant();
}

Result<Variant> control_pulse(GameData& w, const SyscallArgs&) {
  // TesskaScene::on_update clears this flag after each update, so a pulse lasts one scene update.
  w.input.control_pulse = true;
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<get_down>("InputGetDown"), entry<get_up>("InputGetUp"), entry<get_state>("InputGetState"),
    entry<get_repeat>("InputGetRepeat"), entry<get_wheel>("InputGetWheel"),
    entry<get_curs_x>("InputGetCursX"), entry<get_curs_y>("InputGetCursY"),
    entry<get_curs_in>("InputGetCursIn"), entry<get_event>("InputGetEvent"), entry<flash>("InputFlash"),
    entry<set_click>("InputSetClick"), entry<control_mask>("ControlMask"),
    entry<control_pulse>("ControlPulse"),
};

}  // namespace

std::span<const SyscallEntry> input_syscalls() { return kEntries; }

}  // namespace zantho
