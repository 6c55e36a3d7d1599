/*
 * Sound-effect player built on a Channels base of kSlots slots, labelled "SE", with stream ids
 * from AudioStreamId::se. Its snapshots go through the capture and apply templates it shares with
 * the music player.
 */
#include "audio/se_player.hpp"

#include "audio/snapshot_apply.hpp"
#include "audio/audio_stream.hpp"

namespace zantho {

SePlayer::SePlayer(std::shared_ptr<AudioManager> audio)
    : Channels(kSlots, std::move(audio), "SE", &AudioStreamId::se) {}

void SePlayer::unload(size_t slot) {
  if (slot >= slot_count()) return;
  // The stop is issued even for a slot with no source, before the early return below.
  audio->backend().stop(stream_of(slot), AudioDuration{0});
  if (!source[slot]) return;
  source[slot].reset();
  audio->backend().unload(stream_of(slot));
  // Without a stored path there is nothing to reload from, so the flag stays clear.
  if (path[slot]) reload[slot] = true;
}

SePlayerSnapshotV1 SePlayer::capture_snapshot_v1() {
  return audio_player::capture_player<SeSlotSnapshotV1, SePlayerSnapshotV1>(*this);
}

Status SePlayer::apply_snapshot_v1(const SePlayerSnapshotV1& snapshot, const AudioVfs& vfs) {
  return audio_player::apply_player(*this, snapshot, vfs, "SePlayerSnapshotV1");
}

}  // namespace zantho
