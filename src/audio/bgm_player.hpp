// The music player: 4 slots on streams 0..3.
#pragma once

#include "audio/channels.hpp"
#include "audio/player_snapshot.hpp"

namespace zantho {

class BgmPlayer : public audio_player::Channels {
 public:
  static constexpr size_t kSlots = 4;
  explicit BgmPlayer(std::shared_ptr<AudioManager> audio);

  BgmPlayerSnapshotV1 capture_snapshot_v1();
  // Resets every slot, then restores each saved slot; a slot whose sound no
  // longer loads or plays is skipped with a warning and the others go on.
  Status apply_snapshot_v1(const BgmPlayerSnapshotV1& snapshot, const AudioVfs& vfs);
};

}  // namespace zantho
