// Text slots as scripts fill and style them: printing (which makes the calling
// thread wait for the reveal), read-text marks and fonts.
#include <optional>

#include "vm/global.hpp"
#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "syscalls/legacy_state.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using syscall_args::int_in;

constexpr const char* kTarget = "zantho::syscalls::text";
// Texts are marked read by their offset in the script file; the bitmap tracks offsets below this.
constexpr uint32_t kReadTextLimit = 0x800000;
// Bit of the input state that text_print tests; while it is set, a print does not make the thread
// wait.
constexpr uint32_t kControlState = 2;

// A text slot id (0..31); logs the worker's type or range message otherwise.
std::optional<uint32_t> slot_id(const Variant& v, const char* worker) {
  // A non-Int and an out-of-range id get separate messages; both answer no id.
  if (!v.is_int()) {
    ZLOG_ERROR(kTarget, "{}: invalid id type", worker);
    return std::nullopt;
  }
  if (v.as_int() < 0 || v.as_int() >= int32_t(TextManager::kSlotCount)) {
    ZLOG_ERROR(kTarget, "{}: id should be in range 0..32", worker);
    return std::nullopt;
  }
  return uint32_t(v.as_int());
}

// The older dialect's slot ids (0..7), which are never logged.
std::optional<uint32_t> legacy_slot_id(const Variant& v) {
  // Out-of-range or non-Int ids are dropped without a message.
  if (auto id = int_in(v, 0, 7)) return uint32_t(*id);
  return std::nullopt;
}

// No bounds check here: callers always pass an id already checked by slot_id or legacy_slot_id.
TextItem& slot(GameData& world, uint32_t id) { return world.motion.text_manager.items[id]; }

// The next upload draws the slot again from its settings.
void invalidate(TextItem& item) {
  // Drops the raster and sets both flags, so the next upload draws the slot again from scratch.
  item.invalidate_raster();
  item.needs_reraster = true;
  item.dirty = true;
}

// A thread waiting for the slot's text to be shown goes on when that text is taken
// away (cleared, replaced or parsed again); otherwise it would wait forever.
void release_print_waiter(GameData& world, TextItem& item) {
  // TextResume is sent only when a synchronous print has a waiter. Both fields are cleared every
  // time, so one thread is never resumed twice.
  if (item.sync_print && item.print_waiter) world.requests.push(ThreadRequest::TextResume, *item.print_waiter);
  item.print_waiter.reset();
  item.sync_print = false;
}

// Upload errors leave the slot dirty; the next frame tries again.
void reupload(GameData& world, uint32_t id, bool force) {
  // Without fonts nothing can be drawn. Slots with an active fade-out are passed as a mask so
  // their upload is held back, and the upload status is dropped on purpose.
  if (!world.fonts) return;
  const uint32_t mask = world.motion.text_slots_with_active_fadeout();
  (void)world.motion.text_upload_slot_unless_fading(id, *world.fonts, force, mask);
}

// The index narrows to uint8_t; callers pass only 0..255 via int_in.
ColorItem color(const GameData& world, int32_t index) { return world.motion.color_manager.at(uint8_t(index)); }

size_t custom_font_count(const GameData& world) { return world.fonts ? world.fonts->custom_face_count() : 0; }

// A font id a script may choose: one of the embedded faces, the current name, or a custom face.
bool font_id_valid(const GameData& world, const Variant& v) {
  // Ids -5..-1 are always valid; custom faces count from 0. With three custom faces, 0..2 pass and
  // 3 fails.
  if (!v.is_int()) return false;
  const int32_t f = v.as_int();
  return (f >= -5 && f <= -1) || (f >= 0 && size_t(f) < custom_font_count(world));
}

Result<Variant> text_buff(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_buff");
  if (!id) return Variant();
  // A non-Int or negative size becomes 8: TextBuff(0, Nil, 20) sets sizes 8 and 20.
  auto size = [](const Variant& v) { return v.is_int() && v.as_int() >= 0 ? v.as_int() : 8; };
  world.motion.text_manager.set_text_buff(*id, size(args[1]), size(args[2]));
  reupload(world, *id, false);
  return Variant();
}

Result<Variant> text_clear(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_clear");
  if (!id) return Variant();
  // Only a loaded slot can have a waiter to release before its text is cleared.
  if (slot(world, *id).loaded) release_print_waiter(world, slot(world, *id));
  world.motion.text_manager.set_text_clear(*id);
  reupload(world, *id, false);
  return Variant();
}

Result<Variant> text_color(GameData& world, const SyscallArgs& args) {
  // The three-argument form is the older dialect: slots 0..7, and only the first two colours.
  if (args.count() == 3) {
    auto id = legacy_slot_id(args[0]);
    if (!id) return Variant();
    TextItem& item = slot(world, *id);
    if (auto c = int_in(args[1], 0, 255)) { item.color1 = color(world, *c); invalidate(item); }
    if (auto c = int_in(args[2], 0, 255)) { item.color2 = color(world, *c); invalidate(item); }
    return Variant();
  }
  auto id = slot_id(args[0], "text_color");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // Pointers let the loop map args[1..3] onto the three colours. An argument outside 0..255 leaves
  // its colour as it was.
  ColorItem* fields[3] = {&item.color1, &item.color2, &item.color3};
  for (size_t i = 0; i < 3; ++i) {
    if (auto c = int_in(args[i + 1], 0, 255)) {
      *fields[i] = color(world, *c);
      invalidate(item);
    }
  }
  return Variant();
}

Result<Variant> text_font(GameData& world, const SyscallArgs& args) {
  if (args.count() == 2) {
    auto id = legacy_slot_id(args[0]);
    // The older dialect only accepts font ids -1..1, and only for the first font.
    auto f = int_in(args[1], -1, 1);
    if (!id || !f) return Variant();
    TextItem& item = slot(world, *id);
    item.text_font_idx1 = *f;
    invalidate(item);
    return Variant();
  }
  auto id = slot_id(args[0], "text_font");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  if (font_id_valid(world, args[1])) { item.text_font_idx1 = args[1].as_int(); invalidate(item); }
  if (font_id_valid(world, args[2])) { item.text_font_idx2 = args[2].as_int(); invalidate(item); }
  return Variant();
}

Result<Variant> text_font_count(GameData& world, const SyscallArgs&) {
  return Variant::integer(int32_t(custom_font_count(world)));
}

Result<Variant> text_font_get(GameData& world, const SyscallArgs&) {
  // -2 when no fonts are loaded.
  return Variant::integer(world.fonts ? world.fonts->system_fontface_id : -2);
}

Result<Variant> text_font_name(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "text_font_name: invalid id type");
    return Variant();
  }
  if (!world.fonts) return Variant();
  // An id with no name answers Nil.
  auto name = world.fonts->get_font_name(args[0].as_int());
  return name ? Variant::string(std::move(*name)) : Variant();
}

Result<Variant> text_font_set(GameData& world, const SyscallArgs& args) {
  if (!args[0].is_int()) {
    ZLOG_ERROR(kTarget, "text_set_font: invalid id type");
    return Variant();
  }
  // An invalid id is ignored quietly. The id is stored only when its name is found, so the id and
  // the name change together.
  if (!world.fonts || !font_id_valid(world, args[0])) return Variant();
  const int32_t idx = args[0].as_int();
  if (auto name = world.fonts->get_font_name(idx)) {
    world.fonts->system_fontface_id = idx;
    world.fonts->current_font_name = std::move(*name);
  }
  return Variant();
}

Result<Variant> text_format(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_format");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // Each argument is applied only when it is an Int in its range. Only dirty is set here, without
  // dropping the raster as the other setters do.
  if (auto v = int_in(args[1], -32, 32)) item.line_gap_y = int16_t(*v);
  if (auto v = int_in(args[2], -32, 32)) item.main_gap_x = int16_t(*v);
  if (auto v = int_in(args[3], 0, 64)) item.wrap_reserve_right = uint16_t(*v);
  if (auto v = int_in(args[4], 0, 64)) {
    item.line_start_x = uint16_t(*v);
    // The cursor is pushed right to the new line start: x = 10 with a start of 24 moves x to 24.
    if (item.x < *v) item.x = uint16_t(*v);
  }
  if (auto v = int_in(args[5], -16, 16)) item.ruby_gap_x = int16_t(*v);
  if (auto v = int_in(args[6], -16, 16)) item.ruby_extra_y = int16_t(*v);
  item.dirty = true;
  return Variant();
}

Result<Variant> text_function(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_function");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // The new mode applies to the text already in the slot.
  auto reparse = [&world, &item] {
    release_print_waiter(world, item);
    const std::string text = item.content_text;
    item.parse_content_text(text);
  };
  // Each valid mode triggers its own reparse, so one call can reparse up to three times.
  if (auto v = int_in(args[1], 0, 1)) { item.special_unit_mode = uint8_t(*v); reparse(); }
  if (auto v = int_in(args[2], 0, 2)) { item.ruby_text_mode = uint8_t(*v); reparse(); }
  if (auto v = int_in(args[3], 0, 2)) { item.wait_control_mode = uint8_t(*v); reparse(); }
  return Variant();
}

Result<Variant> text_out_size(GameData& world, const SyscallArgs& args) {
  // The older dialect sets only the first outline, with a range of 0..8 instead of 0..12.
  if (args.count() == 2) {
    auto id = legacy_slot_id(args[0]);
    auto o = int_in(args[1], 0, 8);
    if (!id || !o) return Variant();
    TextItem& item = slot(world, *id);
    item.outline_size1 = uint8_t(*o);
    invalidate(item);
    return Variant();
  }
  auto id = slot_id(args[0], "text_out_size");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  if (auto o = int_in(args[1], 0, 12)) { item.outline_size1 = uint8_t(*o); invalidate(item); }
  if (auto o = int_in(args[2], 0, 8)) { item.outline_size2 = uint8_t(*o); invalidate(item); }
  return Variant();
}

Result<Variant> text_pause(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_pause");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // A Nil flag turns the call into a query that answers 1 or 0.
  if (args[1].is_nil()) return Variant::integer(item.is_suspended ? 1 : 0);
  if (auto flag = int_in(args[1], 0, 1)) item.is_suspended = *flag == 1;
  return Variant();
}

Result<Variant> text_pos(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_pos");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // Any Int is accepted and wraps to 16 bits: -1 becomes 65535.
  if (args[1].is_int()) { item.x = uint16_t(uint32_t(args[1].as_int())); invalidate(item); }
  if (args[2].is_int()) { item.y = uint16_t(uint32_t(args[2].as_int())); invalidate(item); }
  return Variant();
}

Result<Variant> text_print(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_print");
  if (!id) return Variant();
  const Variant& text = args[1];
  if (!text.is_text()) {
    ZLOG_ERROR(kTarget, "text_print: invalid content type");
    return Variant();
  }
  // The limit is the game's: its texts are measured in their own encoding, not in UTF-8.
  if (game_text_length(world.nls, text.text()) >= TextManager::kMaxPrintBytes) {
    ZLOG_ERROR(kTarget, "text_print: content length >= 512 is not supported");
    return Variant();
  }
  TextItem& item = slot(world, *id);
  // A thread still waiting on the previous text is released before that text is replaced.
  release_print_waiter(world, item);
  item.parse_content_text(text.text());
  // Forced upload, so the new text is drawn even when the slot looks unchanged.
  reupload(world, *id, true);
  on_legacy_text_print(text.text(), int32_t(*id));

  uint32_t state = 0;
  bool pulse = false;
  {
    // Input state is copied out inside its own scope, so the input lock and the globals lock are
    // never held together.
    InputSpinGuard guard = world.input.lock();
    state = world.input.state;
    pulse = world.input.control_pulse;
  }
  int32_t default_speed = 0;
  {
    auto globals = lock_globals();
    // The default speed is the global right after the non-volatile ones. If that global is missing
    // or not an Int, the default is 0.
    const Variant* v = globals->find(globals->non_volatile_count);
    if (v && v->is_int()) default_speed = v->as_int();
  }
  // A negative slot speed falls back to the default: speed -1 with a global of 30 gives 30.
  const int32_t speed = item.speed < 0 ? default_speed : item.speed;
  // The thread waits for the reveal only when all of these hold: the slot is loaded, the control
  // bit is clear, there is no control pulse, skip mode is 0 and the speed is positive. For
  // example, speed 0 prints at once with no wait.
  if (item.loaded && !(state & kControlState) && !pulse && item.skip_mode == 0 && speed > 0) {
    const uint32_t thread = world.current_thread_id;
    item.print_waiter = thread;
    item.sync_print = true;
    world.requests.push(ThreadRequest::TextSuspend, thread);
    world.requests.push(ThreadRequest::Halt);
  }

  // Read marks cover only constant strings whose offset is below the bitmap limit; any other text
  // answers Nil.
  if (text.kind() != VariantKind::ConstString || text.const_offset() >= kReadTextLimit) return Variant();
  return Variant::boolean(world.motion.text_manager.mark_text_read(text.const_offset()));
}

Result<Variant> text_repaint(GameData& world, const SyscallArgs&) {
  if (!world.fonts) return Variant();
  // Redraws every slot without forcing, under the same fade-out mask as single uploads.
  const uint32_t mask = world.motion.text_slots_with_active_fadeout();
  for (uint32_t id = 0; id < TextManager::kSlotCount; ++id) {
    (void)world.motion.text_upload_slot_unless_fading(id, *world.fonts, false, mask);
  }
  return Variant();
}

Result<Variant> text_shadow_dist(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_shadow_dist");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  // A non-Int gives 0, and Ints are clamped: 20 becomes 12.
  item.shadow_distance = args[1].is_int() ? uint8_t(std::clamp(args[1].as_int(), 0, 12)) : 0;
  invalidate(item);
  return Variant();
}

Result<Variant> text_size(GameData& world, const SyscallArgs& args) {
  // The older dialect sets only the first size, with a range of 8..64 instead of 12..64.
  if (args.count() == 2) {
    auto id = legacy_slot_id(args[0]);
    auto s = int_in(args[1], 8, 64);
    if (!id || !s) return Variant();
    TextItem& item = slot(world, *id);
    item.text_size1 = uint8_t(*s);
    invalidate(item);
    return Variant();
  }
  auto id = slot_id(args[0], "text_size");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  if (auto s = int_in(args[1], 12, 64)) { item.text_size1 = uint8_t(*s); invalidate(item); }
  if (auto s = int_in(args[2], 8, 32)) { item.text_size2 = uint8_t(*s); invalidate(item); }
  return Variant();
}

Result<Variant> text_skip(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_skip");
  if (!id) return Variant();
  // Any mode other than 0 stops text_print from making the thread wait.
  if (auto mode = int_in(args[1], 0, 3)) slot(world, *id).skip_mode = uint8_t(*mode);
  return Variant();
}

Result<Variant> text_space(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_space");
  if (!id) return Variant();
  TextItem& item = slot(world, *id);
  if (auto v = int_in(args[1], -32, 32)) { item.line_gap_y = int16_t(*v); invalidate(item); }
  if (auto v = int_in(args[2], -32, 32)) { item.main_gap_x = int16_t(*v); invalidate(item); }
  return Variant();
}

Result<Variant> text_speed(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_speed");
  if (!id) return Variant();
  // -1 is allowed; text_print treats a negative slot speed as "use the global default".
  if (auto speed = int_in(args[1], -1, 300000)) world.motion.text_manager.set_text_speed(*id, *speed);
  return Variant();
}

Result<Variant> text_suspend_chr(GameData& world, const SyscallArgs& args) {
  auto id = slot_id(args[0], "text_suspend_chr");
  if (!id) return Variant();
  if (!args[1].is_text()) {
    ZLOG_ERROR(kTarget, "text_suspend_chr: invalid chrs type");
    return Variant();
  }
  world.motion.text_manager.set_text_suspend_chr(*id, args[1].text());
  return Variant();
}

// Same read-mark check as the end of text_print, without printing anything.
Result<Variant> text_test(GameData& world, const SyscallArgs& args) {
  const Variant& text = args[0];
  if (text.kind() != VariantKind::ConstString || text.const_offset() >= kReadTextLimit) return Variant();
  return Variant::boolean(world.motion.text_manager.mark_text_read(text.const_offset()));
}

// TextReprint and TextRepaint share one handler.
const SyscallEntry kEntries[] = {
    entry<text_buff>("TextBuff"), entry<text_clear>("TextClear"), entry<text_color>("TextColor"),
    entry<text_font>("TextFont"), entry<text_font_count>("TextFontCount"),
    entry<text_font_get>("TextFontGet"), entry<text_font_name>("TextFontName"),
    entry<text_font_set>("TextFontSet"), entry<text_format>("TextFormat"),
    entry<text_function>("TextFunction"), entry<text_out_size>("TextOutSize"), entry<text_pause>("TextPause"),
    entry<text_pos>("TextPos"), entry<text_print>("TextPrint"), entry<text_repaint>("TextReprint"),
    entry<text_repaint>("TextRepaint"), entry<text_shadow_dist>("TextShadowDist"),
    entry<text_size>("TextSize"), entry<text_skip>("TextSkip"), entry<text_space>("TextSpace"),
    entry<text_speed>("TextSpeed"), entry<text_suspend_chr>("TextSuspendChr"), entry<text_test>("TextTest"),
};

}  // namespace

std::span<const SyscallEntry> text_syscalls() { return kEntries; }

}  // namespace zantho
