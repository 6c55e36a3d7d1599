/*
 * Builds the music player on four Channels slots. Save records go to and from those slots through
 * the audio_player helpers.
 */
#include "audio/bgm_player.hpp"

#include "audio/snapshot_apply.hpp"
#include "audio/audio_stream.hpp"

namespace zantho {

// Stream ids come from AudioStreamId::bgm, so slot n plays on stream n.
BgmPlayer::BgmPlayer(std::shared_ptr<AudioManager> audio)
    : Channels(kSlots, std::move(audio), "BGM", &AudioStreamId::bgm) {}

BgmPlayerSnapshotV1 BgmPlayer::capture_snapshot_v1() {
  return audio_player::capture_player<BgmSlotSnapshotV1, BgmPlayerSnapshotV1>(*this);
}

Status BgmPlayer::apply_snapshot_v1(const BgmPlayerSnapshotV1& snapshot, const AudioVfs& vfs) {
  return audio_player::apply_player(*this, snapshot, vfs, "BgmPlayerSnapshotV1");
}

}  // namespace zantho
