// The whole-game snapshot a save slot carries in its "ZNTS" chunk: the visual
// state, the music and sound-effect slots, the non-volatile globals and the
// script threads, captured by the frame loop and applied by the VM tick.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/player_snapshot.hpp"
#include "base/result.hpp"
#include "files/snapshot_codec.hpp"
#include "visual/visual_state.hpp"
#include "vm/thread_manager.hpp"
#include "vm/variant.hpp"
#include "vm/variant_snapshot.hpp"

namespace zantho {

class GameData;

struct AudioSnapshotV1 {
  BgmPlayerSnapshotV1 bgm;
  SePlayerSnapshotV1 se;
  bool operator==(const AudioSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(bgm, se)
};

struct SaveStateSnapshotV1 {
  uint16_t version = 1;
  MotionManagerSnapshotV1 motion;
  AudioSnapshotV1 audio;
  std::vector<Variant> globals_non_volatile;
  ThreadManagerSnapshotV1 vm;
  ZANTHO_SNAPSHOT_FIELDS(version, motion, audio, globals_non_volatile, vm)

  // Called with the world locked for writing; takes the save manager's pending
  // thread snapshot (a fresh thread manager's when none is stored).
  static SaveStateSnapshotV1 capture(GameData& world);

  // All or nothing: every member is checked and every picture and sound it names
  // is read before the first manager changes, so a refused snapshot leaves the
  // world and the threads exactly as they were. code_end bounds the saved cursors.
  Status apply(GameData& world, ThreadManager& threads, uint64_t code_end) const;
};

// The frame loop's capture for a save: the encoded record (with its warnings logged).
Result<std::vector<uint8_t>> capture_save_state_record(GameData& world);

// The VM tick's load of a slot: reads the file, decodes and applies its chunk;
// every failure is logged and leaves the game as it was.
void load_slot_state(GameData& world, uint32_t slot, ThreadManager& threads, uint64_t code_end);

}  // namespace zantho
