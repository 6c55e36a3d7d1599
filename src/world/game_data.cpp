/*
 * Implements the world the VM runs against. It dispatches syscalls by name or through bindings
 * made once, and connects the save hooks to the save manager. It also derives the virtual screen
 * size and releases the text slots a thread waited on. The audio manager is built first and shared
 * by the sound-effect and music players. The fonts may be absent, and the colour manager reads
 * integer variables through get_int_var.
 */
#include "world/game_data.hpp"

#include "world/save_state_record.hpp"

#include "vm/global.hpp"
#include "base/logger.hpp"
#include "base/trace.hpp"
#include "audio/mixer_backend.hpp"

#include <fmt/format.h>

namespace zantho {

// The default world runs over a MixerBackend built with nullptr.
GameData::GameData() : GameData(std::make_unique<MixerBackend>(nullptr)) {}

GameData::GameData(std::unique_ptr<AudioBackend> audio_backend)
    : audio(std::make_shared<AudioManager>(std::move(audio_backend))), se(audio), bgm(audio) {
  // When the fonts fail to load, the error is logged and fonts is left empty.
  if (auto f = FontEnumerator::create()) {
    fonts.emplace(std::move(f).value());
  } else {
    ZLOG_ERROR("zantho::world::game_data", "{}", f.error().to_string());
  }
  motion.color_manager.set_int_var_reader([](uint32_t index) { return get_int_var(int32_t(index)); });
}
GameData::~GameData() = default;

Result<Variant> GameData::do_syscall(std::string_view name, std::vector<Variant> args) {
  auto it = syscalls ? syscalls->find(name) : SyscallTable::const_iterator();
  if (!syscalls || it == syscalls->end()) {
    ZLOG_ERROR("zantho::world::game_data", "Syscall {} not found", name);
    // An unknown name is logged and yields Nil instead of an error result.
    return Variant();
  }
  return it->second->call(*this, SyscallArgs(args));
}

namespace {

// Bound calls: the host is this world, the one that made the binding.
Result<Variant> call_function(ScriptHost& host, const void* fn, std::span<const Variant> args) {
  return static_cast<const FnSyscaller*>(fn)->function()(static_cast<GameData&>(host), SyscallArgs(args));
}
Result<Variant> call_handler(ScriptHost& host, const void* fn, std::span<const Variant> args) {
  return static_cast<const Syscaller*>(fn)->call(static_cast<GameData&>(host), SyscallArgs(args));
}

}  // namespace

BoundSyscall GameData::bind_syscall(std::string_view name) {
  // An empty binding makes the script's calls fall back to do_syscall.
  if (!syscalls) return {};
  auto it = syscalls->find(name);
  if (it == syscalls->end()) return {};
  // A handler that is one function is called straight, without its call().
  if (const auto* fn = dynamic_cast<const FnSyscaller*>(it->second.get()))
    return {fn->from_script() ? fn->from_script() : call_function, fn};
  return {call_handler, it->second.get()};
}

bool GameData::syscall_trace() const { return trace::on(trace::kSyscall); }

uint32_t GameData::main_dissolve_type() const { return uint32_t(motion.dissolve.dissolve_type); }

namespace {

uint32_t window_scale(const WindowState& w) {
  // The factor is truncated and falls back to 1 when it is not positive or truncates to 0. For
  // example, 1.5 gives 1 and 0.5 gives 1.
  const auto k = static_cast<uint32_t>(w.scale_factor > 0 ? w.scale_factor : 1.0);
  return k == 0 ? 1 : k;
}

}  // namespace

// For example, a window 1280 wide at scale 2 gives a screen 640 wide.
uint32_t GameData::screen_width() const { return window.width / window_scale(window); }
uint32_t GameData::screen_height() const { return window.height / window_scale(window); }

bool GameData::vm_snapshot_wanted(bool at_start) const {
  bool save_due = save.save_requested && !save.save_done;
  // At the start of a pass only an empty slot is filled; at its end the snapshot is replaced.
  if (at_start)
    return !save.prepared_bytes && !save.pending_vm_snapshot && (save.snapshot_wanted || save_due);
  // At the end of a pass a due save always takes a new capture, even when a pending snapshot
  // exists.
  return (!save.prepared_bytes && save.snapshot_wanted) || save_due;
}

void GameData::store_vm_snapshot(ThreadManagerSnapshotV1 snapshot) {
  auto encoded = snapshot_codec::encode(snapshot);
  // When encoding fails, the error is logged and any earlier pending snapshot stays in place.
  if (!encoded) {
    ZLOG_ERROR("zantho::world::game_data", "save: failed to store the script threads: {}", encoded.error().to_string());
    return;
  }
  save.pending_vm_snapshot = snapshot_codec::EncodedRecord{std::move(*encoded)};
}

std::optional<uint32_t> GameData::take_load_request() {
  if (!save.load_requested) return std::nullopt;
  // The request is cleared before the range check, so an out-of-range slot such as -1 is dropped
  // without a log.
  save.load_requested = false;
  if (save.load_slot < 0 || save.load_slot >= int32_t(kSaveSlotCount)) return std::nullopt;
  return uint32_t(save.load_slot);
}

void GameData::carry_out_load(uint32_t slot, ThreadManager& threads, uint64_t code_end) {
  load_slot_state(*this, slot, threads, code_end);
}

void GameData::refresh_music_playing() {
  std::vector<bool> playing = bgm.playing_slots();
  // Channels beyond the player's list read as not playing.
  for (size_t i = 0; i < music_playing.size(); ++i) music_playing[i] = i < playing.size() && playing[i];
}


void GameData::release_text_slots(uint32_t thread) {
  for (TextItem& item : motion.text_manager.items) {
    // An item with no waiter, or with another thread as its waiter, is skipped.
    if (item.print_waiter != thread) continue;
    item.print_waiter.reset();
    item.sync_print = false;
  }
  motion.text_manager.forget_restored_waiter(thread);
}

}  // namespace zantho
