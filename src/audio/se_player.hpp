// The sound-effect player: 256 slots on streams 4096..4351.
#pragma once

#include "audio/channels.hpp"
#include "audio/player_snapshot.hpp"

namespace zantho {

class SePlayer : public audio_player::Channels {
 public:
  static constexpr size_t kSlots = 256;
  explicit SePlayer(std::shared_ptr<AudioManager> audio);

  // Stops the slot at once and drops its source; a slot loaded from a path
  // remembers it, with the reload flag set, so playing it loads it again.
  void unload(size_t slot);

  SePlayerSnapshotV1 capture_snapshot_v1();
  Status apply_snapshot_v1(const SePlayerSnapshotV1& snapshot, const AudioVfs& vfs);
};

}  // namespace zantho
