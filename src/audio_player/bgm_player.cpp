/*
 * Music player built on a Channels base of kSlots slots, labelled "BGM", with stream ids from
 * AudioStreamId::bgm. Its snapshots use the capture and apply templates it shares with the
 * sound-effect player.
 */
#include "audio_player/bgm_player.hpp"

#include "audio_player/snapshot_apply.hpp"
#include "zantho_audio/audio_stream_id.hpp"

namespace zantho {

BgmPlayer::BgmPlayer(std::shared_ptr<AudioManager> audio)
    : Channels(kSlots, std::move(audio), "BGM", &AudioStreamId::bgm) {}

BgmPlayerSnapshotV1 BgmPlayer::capture_snapshot_v1() {
  return audio_player::capture_player<BgmSlotSnapshotV1, BgmPlayerSnapshotV1>(*this);
}

Status BgmPlayer::apply_snapshot_v1(const BgmPlayerSnapshotV1& snapshot, const AudioVfs& vfs) {
  return audio_player::apply_player(*this, snapshot, vfs, "BgmPlayerSnapshotV1");
}

}  // namespace zantho
