// Capture and apply shared by both players.
#pragma once

#include <fmt/format.h>

#include "audio/channels.hpp"
#include "base/logger.hpp"

namespace zantho::audio_player {

// Builds a version-1 record with one slot record per captured slot. The slot number is narrowed to
// the record's width (one byte for music), and muted is always written as false.
template <class Record, class Player>
Player capture_player(Channels& channels) {
  Player p;
  p.version = 1;
  for (const SlotState& s : channels.capture()) {
    Record r;
    r.slot = static_cast<decltype(r.slot)>(s.slot);
    r.path = s.path;
    r.sound_type = s.sound_type;
    r.volume = s.volume;
    r.muted = false;
    r.playing = s.playing;
    r.repeat = s.repeat;
    r.pan = s.pan;
    p.slots.push_back(std::move(r));
  }
  return p;
}

// A version other than 1 is refused before anything changes. Then every slot is reset, so slots
// missing from the snapshot end up empty.
template <class Player>
Status apply_player(Channels& channels, const Player& snapshot, const AudioVfs& vfs, const char* name) {
  if (snapshot.version != 1) return Error(ZanthoError::InvalidData, fmt::format("unsupported {} version: {}", name, snapshot.version));
  channels.reset_all();
  for (const auto& r : snapshot.slots) {
    size_t s = r.slot;
    if (s >= channels.slot_count()) continue;
    // Settings are stored before the load, so a slot whose sound fails to load still keeps them.
    channels.sound_type[s] = r.sound_type;
    channels.volume[s] = r.volume;
    channels.repeat[s] = r.repeat;
    channels.pan[s] = double(r.pan);
    if (r.path) {
      Status loaded = channels.load_source(s, SoundSource::path(*r.path), vfs);
      if (!loaded.ok()) {
        // One missing or damaged sound must not cost the rest of the saved state.
        ZLOG_WARN("zantho::audio::snapshot_apply", "{}: skipping {} slot {}: {}", name, channels.label, s,
                  loaded.error().to_string());
        continue;
      }
    }
    // A slot restarts only if it was playing and now has a source. A restart failure is only
    // logged, so the call succeeds whenever the version matched.
    if (r.playing && channels.source[s]) {
      Status played = channels.play(s, r.repeat, AudioDuration{0}, vfs, r.volume, double(r.pan));
      if (!played.ok())
        ZLOG_WARN("zantho::audio::snapshot_apply", "{}: cannot restart {} slot {}: {}", name, channels.label, s,
                  played.error().to_string());
    }
  }
  return ok_status();
}

}  // namespace zantho::audio_player
