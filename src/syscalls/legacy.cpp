// The older dialect's host functions: text records, the character table, the
// sound configuration, the built-in save/load menu and quick saves in slots
// 0..3, and the menu and title hooks that do nothing on this engine. None of
// them logs; a bad argument makes a call do nothing.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>
#include <mutex>
#include <vector>

#include "syscalls/args.hpp"
#include "syscalls/families.hpp"
#include "syscalls/legacy_state.hpp"
#include "syscalls/save_load.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

using syscall_args::int_in;

// One recorded line: the text and the data attached to it.
struct LegacyTextHistoryEntry {
  Variant text;
  Variant data;
};

// Per-slot state: pending_text and pending_data wait for the next print, and TextHistory switches
// recording on and off.
struct LegacyTextState {
  std::vector<LegacyTextHistoryEntry> history;  // newest first
  Variant pending_text;
  Variant pending_data;
  bool recording = false;
};

// A character: a copy of a palette colour, taken when the character is added, and a volume in
// 0..100.
struct LegacyChrEntry {
  ColorItem color;
  int32_t volume = 0;
};

// Holds the five volumes from ConfigSound; applied lets ConfigSet push them out once per reset.
struct LegacyConfigState {
  std::array<int32_t, 5> sound_volumes{};
  bool applied = false;
};

struct LegacyUiState {
  bool menu_visible = false;
  // pending_request holds one of the kLegacyRequest values until it is taken.
  uint8_t pending_request = kLegacyRequestNone;
};

// When a print makes the history longer than this, the oldest lines are cut.
constexpr size_t kHistoryLimit = 100;
// ChrAdd stops adding at 32 characters.
constexpr size_t kChrLimit = 32;

// A value with its own mutex; the code here reaches the value only through with().
template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

// Each state is a function-local static, built on first use and shared by every GameData; only
// reset_legacy_state empties it.
Guarded<std::map<int32_t, LegacyTextState>>& LEGACY_TEXT_STATE() {
  static Guarded<std::map<int32_t, LegacyTextState>> s;
  return s;
}
Guarded<std::vector<LegacyChrEntry>>& LEGACY_CHR_TABLE() {
  static Guarded<std::vector<LegacyChrEntry>> s;
  return s;
}
Guarded<LegacyConfigState>& LEGACY_CONFIG_STATE() {
  static Guarded<LegacyConfigState> s;
  return s;
}
Guarded<LegacyUiState>& LEGACY_UI_STATE() {
  static Guarded<LegacyUiState> s;
  return s;
}

// Holds the lock for the whole of f and returns what f returns. std::mutex is not recursive, so f
// must not call with on the same state.
template <class T, class F>
auto with(Guarded<T>& g, F&& f) {
  std::lock_guard lock(g.mutex);
  return f(g.value);
}

bool is_name(const Variant& v) { return v.is_text(); }

Result<Variant> text_data_set(GameData&, const SyscallArgs& args) {
  // Slots run 0..7. Kind 0 sets the pending text and kind 1 the pending data, while any other kind
  // changes nothing. The value is stored whatever its kind.
  auto id = int_in(args[0], 0, 7);
  if (!id || !args[1].is_int()) return Variant();
  const int32_t kind = args[1].as_int();
  with(LEGACY_TEXT_STATE(), [&](auto& states) {
    // operator[] creates the slot if it is new.
    LegacyTextState& s = states[*id];
    if (kind == 0) s.pending_text = args[2];
    if (kind == 1) s.pending_data = args[2];
  });
  return Variant();
}

Result<Variant> text_data_get(GameData&, const SyscallArgs& args) {
  auto id = int_in(args[0], 0, 7);
  // Index 0 is the newest line, since the history is kept newest first.
  auto index = int_in(args[1], 0, INT32_MAX);
  if (!id || !index || !args[2].is_int()) return Variant();
  const int32_t part = args[2].as_int();
  return with(LEGACY_TEXT_STATE(), [&](auto& states) {
    auto it = states.find(*id);
    if (it == states.end() || size_t(*index) >= it->second.history.size()) return Variant();
    const LegacyTextHistoryEntry& e = it->second.history[size_t(*index)];
    if (part == 0) return e.text;
    if (part == 1) return e.data;
    return Variant();
  });
}

Result<Variant> text_history(GameData&, const SyscallArgs& args) {
  auto id = int_in(args[0], 0, 7);
  if (!id) return Variant();
  const Variant& n = args[1];
  return with(LEGACY_TEXT_STATE(), [&](auto& states) {
    // The lookup uses operator[], so the slot exists after the call even when n is Nil.
    LegacyTextState& s = states[*id];
    if (n.is_nil()) return Variant();
    // A value of 0 stops recording, and -1 returns the count.
    if (n.is_int() && n.as_int() == 0) {
      s.recording = false;
      return Variant();
    }
    if (n.is_int() && n.as_int() == -1) return Variant::integer(int32_t(s.history.size()));
    // An Int n of 1 or more reads history[n], so 1 gives the second-newest line.
    if (n.is_int() && n.as_int() >= 1) {
      const size_t i = size_t(n.as_int());
      return i < s.history.size() ? s.history[i].text : Variant();
    }
    // Every other value, such as -2 or a string, turns recording on.
    s.recording = true;
    return Variant();
  });
}

Result<Variant> text_hyphenation(GameData& world, const SyscallArgs& args) {
  // Forwards arguments 0 and 2 to TextSuspendChr through the syscall table, dropping argument 1.
  std::vector<Variant> forwarded{args[0], args[2]};
  return world.do_syscall("TextSuspendChr", std::move(forwarded));
}

Result<Variant> chr_add(GameData& world, const SyscallArgs& args) {
  auto colour = int_in(args[1], 0, 255);
  auto volume = int_in(args[2], 0, 100);
  // Arguments 0 and 3 must be text but are not stored. The colour is copied from the palette at
  // this point, so later palette changes do not reach the entry.
  if (!is_name(args[0]) || !is_name(args[3]) || !colour || !volume) return Variant();
  const ColorItem c = world.motion.color_manager.colors[size_t(*colour)];
  with(LEGACY_CHR_TABLE(), [&](auto& table) {
    // A full table ignores the call.
    if (table.size() < kChrLimit) table.push_back({c, *volume});
  });
  return Variant();
}

Result<Variant> chr_get_rgb(GameData& world, const SyscallArgs& args) {
  auto chr = int_in(args[0], 0, INT32_MAX);
  auto colour = int_in(args[1], 0, 255);
  if (!chr || !colour) return Variant();
  // The lock covers only the lookup; the palette is written after the lock is released.
  auto entry = with(LEGACY_CHR_TABLE(), [&](auto& table) -> std::optional<ColorItem> {
    if (size_t(*chr) >= table.size()) return std::nullopt;
    return table[size_t(*chr)].color;
  });
  if (entry) world.motion.color_manager.colors[size_t(*colour)] = *entry;
  return Variant();
}

Result<Variant> chr_get_vol(GameData&, const SyscallArgs& args) {
  auto chr = int_in(args[0], 0, INT32_MAX);
  if (!chr) return Variant();
  return with(LEGACY_CHR_TABLE(), [&](auto& table) {
    return size_t(*chr) < table.size() ? Variant::integer(table[size_t(*chr)].volume) : Variant();
  });
}

Result<Variant> config_sound(GameData&, const SyscallArgs& args) {
  // Reads arguments 0..4; a non-Int or a value outside 0..100 stores 0.
  with(LEGACY_CONFIG_STATE(), [&](LegacyConfigState& s) {
    for (size_t i = 0; i < s.sound_volumes.size(); ++i) s.sound_volumes[i] = int_in(args[i], 0, 100).value_or(0);
  });
  return Variant();
}

Result<Variant> config_set(GameData& world, const SyscallArgs&) {
  // Only the first ConfigSet after a reset applies the volumes; later calls stop here.
  auto volumes = with(LEGACY_CONFIG_STATE(), [&](LegacyConfigState& s) -> std::optional<std::array<int32_t, 5>> {
    if (s.applied) return std::nullopt;
    s.applied = true;
    return s.sound_volumes;
  });
  if (!volumes) return Variant();
  for (uint32_t t = 0; t < volumes->size(); ++t) {
    // Turns a percentage into a 0..1 gain, so 50 becomes 0.5. The gain goes to the same type index
    // of both music and sound effects, with no fade.
    const float v = float(std::clamp((*volumes)[t], 0, 100)) / 100.0f;
    world.bgm.set_type_volume(t, v, AudioDuration{0});
    world.se.set_type_volume(t, v, AudioDuration{0});
  }
  return Variant();
}

Result<Variant> no_op(GameData&, const SyscallArgs&) { return Variant(); }

Result<Variant> save_file(GameData& world, const SyscallArgs&) {
  // Asks for a fresh snapshot and drops any prepared bytes before the save request is posted.
  world.save.snapshot_wanted = true;
  world.save.prepared_bytes.reset();
  set_pending_save_load_request(kLegacyRequestSave);
  // set_pending_save_load_request has already shown the menu and recorded the request before Halt
  // is queued on world.requests.
  world.requests.push(ThreadRequest::Halt);
  return Variant();
}

Result<Variant> load_file(GameData& world, const SyscallArgs&) {
  set_pending_save_load_request(kLegacyRequestLoad);
  world.requests.push(ThreadRequest::Halt);
  return Variant();
}

Result<Variant> save_name(GameData& world, const SyscallArgs& args) {
  // Each title is set only from a text argument; otherwise it keeps its value.
  if (args[0].is_text()) world.save.current_title = std::string(args[0].text());
  if (args[1].is_text()) world.save.current_scene_title = std::string(args[1].text());
  return Variant();
}

// A quick slot: Nil or absent is slot 0, an Int 0..3 that slot.
std::optional<int32_t> quick_slot(const Variant& v) {
  if (v.is_nil()) return 0;
  return int_in(v, 0, 3);
}

Result<Variant> save_quick(GameData& world, const SyscallArgs& args) {
  auto slot = quick_slot(args[0]);
  if (!slot) return Variant();
  return save_write(world, Variant::integer(*slot));
}

Result<Variant> load_quick(GameData& world, const SyscallArgs& args) {
  auto slot = quick_slot(args[0]);
  if (!slot) return Variant();
  return load(world, Variant::integer(*slot));
}

Result<Variant> quick_copy(GameData& world, const SyscallArgs& args) {
  auto src = int_in(args[0], 0, 3);
  auto dst = int_in(args[1], 0, 3);
  // Out-of-range or equal slots do nothing, and the result of the copy is ignored.
  if (!src || !dst || *src == *dst) return Variant();
  (void)world.save.copy_savedata(uint32_t(*src), uint32_t(*dst), world.nls);
  return Variant();
}

Result<Variant> quick_state(GameData& world, const SyscallArgs& args) {
  auto slot = quick_slot(args[0]);
  if (!slot) return Variant();
  // Returns truth when the slot tests as saved, otherwise an empty Variant.
  return world.save.test_save_slot(uint32_t(*slot)) ? Variant::truth() : Variant();
}

Result<Variant> prim_set_clip(GameData& world, const SyscallArgs& args) {
  // Accepts ids 1..1023 only, and resets the source rectangle to the whole screen from its
  // top-left corner.
  auto id = int_in(args[0], 1, 1023);
  if (!id) return Variant();
  Prim& p = world.motion.prim_manager.prim(uint32_t(*id));
  p.u = 0;
  p.v = 0;
  p.w = int16_t(world.screen_width());
  p.h = int16_t(world.screen_height());
  p.set_changed();
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<text_data_set>("TextDataSet"), entry<text_data_get>("TextDataGet"),
    entry<text_history>("TextHistory"), entry<text_hyphenation>("TextHyphenation"), entry<chr_add>("ChrAdd"),
    entry<chr_get_rgb>("ChrGetRGB"), entry<chr_get_vol>("ChrGetVol"), entry<config_sound>("ConfigSound"),
    entry<config_set>("ConfigSet"), entry<no_op>("ConfigDisplay"), entry<no_op>("ConfigEtc"),
    entry<save_file>("SaveFile"), entry<load_file>("LoadFile"), entry<save_name>("SaveName"),
    entry<save_quick>("SaveQuick"), entry<load_quick>("LoadQuick"), entry<quick_copy>("QuickCopy"),
    entry<quick_state>("QuickState"), entry<prim_set_clip>("PrimSetClip"),
};

// These names are bound straight to no_op, built without entry<>.
const SyscallEntry kNoOps[] = {
    {"SaveLoadMenu", no_op}, {"LoadTitle", no_op},    {"SaveTitle", no_op},  {"SysProjFolder", no_op},
    {"SysAtSkipName", no_op}, {"MenuMessSkip", no_op}, {"TitleMenu", no_op},
};

}  // namespace

// Resets each of the four states under its own lock, one after another, so they are not cleared as
// a single step.
void reset_legacy_state() {
  with(LEGACY_TEXT_STATE(), [](auto& s) { s.clear(); });
  with(LEGACY_CHR_TABLE(), [](auto& s) { s.clear(); });
  with(LEGACY_CONFIG_STATE(), [](auto& s) { s = LegacyConfigState{}; });
  with(LEGACY_UI_STATE(), [](auto& s) { s = LegacyUiState{}; });
}

void on_legacy_text_print(std::string_view text, int32_t slot) {
  with(LEGACY_TEXT_STATE(), [&](auto& states) {
    auto it = states.find(slot);
    // Only a slot with recording on takes the line; for any other slot the line is dropped.
    if (it == states.end() || !it->second.recording) return;
    LegacyTextState& s = it->second;
    // A pending text set through TextDataSet replaces the printed text in the record.
    Variant recorded = s.pending_text.is_nil() ? Variant::string(std::string(text)) : s.pending_text;
    s.history.insert(s.history.begin(), LegacyTextHistoryEntry{std::move(recorded), s.pending_data});
    if (s.history.size() > kHistoryLimit) s.history.resize(kHistoryLimit);
    // Both pending fields are used up by this one print.
    s.pending_text = Variant();
    s.pending_data = Variant();
  });
}

void set_pending_save_load_request(uint8_t kind) {
  with(LEGACY_UI_STATE(), [&](LegacyUiState& s) {
    s.pending_request = kind;
    // Posting a request also shows the menu.
    s.menu_visible = true;
  });
}

uint8_t take_pending_save_load_request() {
  // exchange returns the request and resets it, so each request is taken only once.
  return with(LEGACY_UI_STATE(), [](LegacyUiState& s) { return std::exchange(s.pending_request, kLegacyRequestNone); });
}

bool legacy_save_load_menu_visible() {
  return with(LEGACY_UI_STATE(), [](LegacyUiState& s) { return s.menu_visible; });
}

void set_legacy_save_load_menu_visible(bool visible) {
  with(LEGACY_UI_STATE(), [&](LegacyUiState& s) { s.menu_visible = visible; });
}

std::span<const SyscallEntry> legacy_noop_syscalls() { return kNoOps; }
std::span<const SyscallEntry> legacy_syscalls() { return kEntries; }

}  // namespace zantho
