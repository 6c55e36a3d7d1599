#include "world/save_state_record.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/logger.hpp"
#include "saves/save_item.hpp"
#include "saves/save_state_chunk.hpp"
#include "vm/global.hpp"
#include "world/game_data.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::world::save_state_record";

// The checks a player's apply would make, and the opening of every sound it
// would load, without touching the player.
template <class Player>
Status check_player(const Player& saved, size_t slot_count, const AudioVfs& files, std::string_view name) {
  if (saved.version != 1) return Error(ZanthoError::InvalidData, fmt::format("unsupported {} version: {}", name, saved.version));
  for (const auto& r : saved.slots) {
    if (size_t(r.slot) >= slot_count)
      return Error(ZanthoError::InvalidData, fmt::format("{} slot {} is out of range", name, r.slot));
    if (!r.path) continue;
    auto opened = files.open_stream_with_len(*r.path);
    if (!opened) return std::move(opened).error().context(fmt::format("open sound {} of slot {}", *r.path, r.slot));
  }
  return ok_status();
}

ThreadManagerSnapshotV1 take_vm_snapshot(SaveManager& save) {
  std::optional<snapshot_codec::EncodedRecord> pending = std::exchange(save.pending_vm_snapshot, std::nullopt);
  if (pending) {
    auto decoded = snapshot_codec::decode<ThreadManagerSnapshotV1>(pending->bytes);
    if (decoded) return std::move(*decoded);
    ZLOG_ERROR(kTarget, "SaveStateSnapshotV1: stored VM snapshot is damaged: {}", decoded.error().to_string());
  }
  ZLOG_WARN(kTarget, "SaveStateSnapshotV1: missing VM snapshot; save will not be resumable");
  return ThreadManager().capture_snapshot_v1();
}

}  // namespace

SaveStateSnapshotV1 SaveStateSnapshotV1::capture(GameData& world) {
  SaveStateSnapshotV1 s;
  s.globals_non_volatile = lock_globals()->snapshot_non_volatile();
  s.vm = take_vm_snapshot(world.save);
  s.motion = world.motion.capture_snapshot_v1();
  s.audio.bgm = world.bgm.capture_snapshot_v1();
  s.audio.se = world.se.capture_snapshot_v1();
  s.version = 1;
  return s;
}

Status SaveStateSnapshotV1::apply(GameData& world, ThreadManager& threads, uint64_t code_end) const {
  // Everything that can refuse the snapshot, before anything changes.
  ZANTHO_CHECK(check_player(audio.bgm, world.bgm.slot_count(), world.audio_files(), "BgmPlayerSnapshotV1")
                   .context("apply BgmPlayerSnapshotV1"));
  ZANTHO_CHECK(check_player(audio.se, world.se.slot_count(), world.audio_files(), "SePlayerSnapshotV1")
                   .context("apply SePlayerSnapshotV1"));
  ThreadManager staged = threads;
  ZANTHO_CHECK(staged.apply_snapshot_v1(vm, code_end).context("apply ThreadManagerSnapshotV1"));

  // The visual state reads and decodes its pictures before its own first change
  // and refuses as a whole; it is the last step that can fail. The fade of the
  // load itself keeps running over the restored picture.
  std::optional<SecondDissolve> load_fade;
  if (world.motion.dissolve2.transitioning()) load_fade = world.motion.dissolve2;
  ZANTHO_CHECK(world.motion.apply_snapshot_v1(motion, world.game_files()).context("apply MotionManagerSnapshotV1"));
  if (load_fade) world.motion.dissolve2 = *load_fade;

  // The sounds were opened above; a sound that still fails to decode is
  // skipped with a warning by the player.
  if (auto st = world.bgm.apply_snapshot_v1(audio.bgm, world.audio_files()); !st)
    ZLOG_WARN(kTarget, "apply BgmPlayerSnapshotV1: {}", st.error().to_string());
  if (auto st = world.se.apply_snapshot_v1(audio.se, world.audio_files()); !st)
    ZLOG_WARN(kTarget, "apply SePlayerSnapshotV1: {}", st.error().to_string());
  lock_globals()->restore_non_volatile(globals_non_volatile);

  // Threads saved while they waited for their text wait for the restored reveals.
  std::vector<uint32_t> waiting;
  for (uint32_t i = 0; i < staged.contexts.size(); ++i)
    if (staged.context(i).state_bits & ThreadState::TEXT_SUSPEND) waiting.push_back(i);
  for (uint32_t t : world.motion.text_manager.restart_print_waits(std::move(waiting))) {
    Context& c = staged.context(t);
    c.state_bits = (c.state_bits & ~ThreadState::TEXT_SUSPEND) | ThreadState::RUNNING;
  }
  threads = std::move(staged);
  return ok_status();
}

Result<std::vector<uint8_t>> capture_save_state_record(GameData& world) {
  const SaveStateSnapshotV1 snapshot = SaveStateSnapshotV1::capture(world);
  auto encoded = snapshot_codec::encode(snapshot);
  if (!encoded) return std::move(encoded).error().context("serialize").context("serialize SaveStateSnapshotV1");
  return encoded;
}

void load_slot_state(GameData& world, uint32_t slot, ThreadManager& threads, uint64_t code_end) {
  // A slot that cannot be loaded whole is refused like a missing one: nothing
  // changes and the script goes on where it was. Its file is kept aside before
  // a save replaces it.
  auto load = world.save.prepare_load(slot, world.nls);
  if (!load) {
    world.save.note_unloadable(slot);
    ZLOG_ERROR(kTarget, "load: save slot {} refused: {}", slot, load.error().to_string());
    return;
  }
  auto decoded = decode_state_payload_v1<SaveStateSnapshotV1>(load->state_payload());
  if (!decoded) {
    world.save.note_unloadable(slot);
    ZLOG_ERROR(kTarget, "load: failed to decode state chunk for slot {}: {}", slot, decoded.error().to_string());
    return;
  }
  if (auto applied = decoded->apply(world, threads, code_end); !applied) {
    world.save.note_unloadable(slot);
    ZLOG_ERROR(kTarget, "load: apply SaveStateSnapshotV1 failed: {}", applied.error().to_string());
    return;
  }
  // The slot and its texts become current only once the state is in place.
  world.save.commit_load(*load);
}

}  // namespace zantho
