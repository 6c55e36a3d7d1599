/*
 * Keeps per-slot state in parallel vectors indexed by slot and forwards each action to the shared
 * backend on the slot's stream id. The gain sent by play and set_type_volume is the slot's type
 * volume times its own volume. Pan is stored in 0..1 with 0.5 as centre and is widened to -1..1 on
 * the way out, so 0 gives -1 and 1 gives +1.
 */
#include "audio/channels.hpp"

#include <fmt/format.h>

#include "audio/timing_diag.hpp"
#include "base/logger.hpp"

namespace zantho::audio_player {

namespace {
constexpr const char* kTarget = "zantho::audio::channels";
}

Channels::Channels(size_t slots, std::shared_ptr<AudioManager> audio_manager, std::string player_label,
                   StreamIdFn stream_fn)
    : path(slots),
      source(slots),
      sound_type(slots),
      reload(slots, false),
      repeat(slots, false),
      audio(std::move(audio_manager)),
      label(std::move(player_label)),
      stream_id(stream_fn),
      volume(slots, 1.0f),
      pan(slots, 0.5) {
  // Every type starts at full volume, so gain equals the slot's own volume until a type volume is
  // set.
  type_volumes.fill(1.0f);
}

float Channels::type_volume_of(size_t slot) const {
  const auto& t = sound_type[slot];
  // A slot with no type, or with a type outside 0..9, is not scaled.
  return t && *t >= 0 && *t < int32_t(kTypeVolumes) ? type_volumes[size_t(*t)] : 1.0f;
}

// Example: a type volume of 0.5 and a slot volume of 0.8 give a gain of 0.4.
float Channels::gain(size_t slot) const { return type_volume_of(slot) * volume[slot]; }

Status Channels::load_source(size_t slot, SoundSource src, const AudioVfs& vfs) {
  if (slot >= slot_count()) return Error(ZanthoError::InvalidArgument, fmt::format("invalid {} slot {}", label, slot));
  ZANTHO_CHECK(audio->backend().load(stream_of(slot), src, vfs));
  const std::string* p = src.game_path();
  // A source without a game path clears the slot's path, so no path is remembered for that slot.
  path[slot] = p ? std::optional<std::string>(*p) : std::nullopt;
  source[slot] = std::move(src);
  reload[slot] = false;
  return ok_status();
}

Status Channels::play(size_t slot, bool rep, AudioDuration fade, const AudioVfs& vfs, float vol, double pn) {
  if (slot >= slot_count()) return Error(ZanthoError::InvalidArgument, fmt::format("invalid {} slot {}", label, slot));
  // These settings are recorded before the empty-source check, so they stick even when nothing
  // plays.
  repeat[slot] = rep;
  volume[slot] = vol;
  pan[slot] = pn;
  if (!source[slot]) {
    ZLOG_ERROR(kTarget, "Tried to play {} slot {}, but nothing was loaded", label, slot);
    return ok_status();
  }
  ZLOG_INFO(kTarget, "Playing {} slot {}", label, slot);
  float g = gain(slot);
  // The diagnostic lists both factors, so a silent slot can be traced to either its slot volume or
  // its type volume.
  if (g == 0.0f && timing_diag_enabled()) {
    timing_diag(fmt::format("ZERO audio gain label={} slot={} path={} slot_volume={} type={} type_volume={}", label,
                            slot, path[slot] ? fmt::format("Some(\"{}\")", *path[slot]) : "None", vol,
                            sound_type[slot] ? fmt::format("Some({})", *sound_type[slot]) : "None",
                            type_volume_of(slot)));
  }
  return audio->backend().play(stream_of(slot), PlayParams{g, backend_pan(slot), rep}, fade, vfs);
}

void Channels::set_type_volume(uint32_t type, float vol, AudioDuration tween) {
  if (type >= kTypeVolumes) return;
  type_volumes[type] = vol;
  if (timing_diag_enabled())
    timing_diag(fmt::format("audio type_volume label={} type={} volume={}", label, type, vol));
  for (size_t s = 0; s < slot_count(); ++s) {
    // Slots with no type never match.
    if (sound_type[s] != int32_t(type)) continue;
    audio->backend().set_params(stream_of(s), PlayParams{gain(s), backend_pan(s), repeat[s]}, tween);
  }
}

std::vector<bool> Channels::playing_slots() {
  std::vector<bool> out(slot_count());
  for (size_t s = 0; s < slot_count(); ++s) out[s] = audio->backend().is_playing(stream_of(s));
  return out;
}

std::vector<SlotState> Channels::capture() {
  std::vector<SlotState> out;
  for (size_t s = 0; s < slot_count(); ++s) {
    bool playing = audio->backend().is_playing(stream_of(s));
    // A slot is skipped only when it has no source, no path and is not playing. muted is always
    // captured as false.
    if (!source[s] && !playing && !path[s]) continue;
    out.push_back(SlotState{path[s], sound_type[s], s, volume[s], float(pan[s]), false, playing, repeat[s]});
  }
  return out;
}

void Channels::reset_all() {
  for (size_t s = 0; s < slot_count(); ++s) {
    // Each slot is stopped with no fade so that nothing from the old state keeps sounding. Only
    // slots that held a source are unloaded.
    audio->backend().stop(stream_of(s), AudioDuration{0});
    if (source[s]) {
      source[s].reset();
      audio->backend().unload(stream_of(s));
    }
    reload[s] = false;
    sound_type[s].reset();
    path[s].reset();
    volume[s] = 1.0f;
    repeat[s] = false;
    pan[s] = 0.5;
  }
}

}  // namespace zantho::audio_player
