// The fixed slot array behind the music player (4 slots) and the sound-effect
// player (256 slots). A slot remembers what was loaded into it and how it was
// last played, so type volumes can be re-applied, the state saved, and an
// unloaded sound effect reloaded from its path. The script's sound syscalls
// read and write the per-slot fields directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "audio/audio_backend.hpp"

namespace zantho::audio_player {

constexpr size_t kTypeVolumes = 10;

// The captured state of one slot, before conversion to a save record.
struct SlotState {
  std::optional<std::string> path;
  std::optional<int32_t> sound_type;
  size_t slot = 0;
  float volume = 1.0f;
  float pan = 0.5f;
  bool muted = false;
  bool playing = false;
  bool repeat = false;
};

class Channels {
 public:
  using StreamIdFn = uint32_t (*)(uint32_t);

  Channels(size_t slots, std::shared_ptr<AudioManager> audio, std::string label, StreamIdFn stream_id);

  size_t slot_count() const { return volume.size(); }

  // Loads a source into the slot; on failure the slot keeps what it had.
  Status load_source(size_t slot, SoundSource source, const AudioVfs& vfs);
  // Records repeat, volume and pan, then plays the slot's source; an empty slot
  // logs an error and still succeeds.
  Status play(size_t slot, bool repeat, AudioDuration fade, const AudioVfs& vfs, float volume, double pan);
  // For types 0..9: stores the type volume and re-applies gain and pan to every
  // slot of that type over the tween.
  void set_type_volume(uint32_t type, float volume, AudioDuration tween);
  // The backend's playing state of each slot, in slot order.
  std::vector<bool> playing_slots();
  // The slots worth saving, in ascending order.
  std::vector<SlotState> capture();
  // Stops every slot, drops its source and puts every field back to its start
  // value; type volumes stay.
  void reset_all();

  // What the backend receives for a slot.
  float gain(size_t slot) const;
  float backend_pan(size_t slot) const { return float(pan[slot]) * 2.0f - 1.0f; }
  uint32_t stream_of(size_t slot) const { return stream_id(uint32_t(slot)); }

  std::vector<std::optional<std::string>> path;
  std::vector<std::optional<SoundSource>> source;
  std::vector<std::optional<int32_t>> sound_type;
  std::vector<bool> reload;
  std::vector<bool> repeat;
  std::shared_ptr<AudioManager> audio;
  std::string label;
  StreamIdFn stream_id;
  std::array<float, kTypeVolumes> type_volumes;
  std::vector<float> volume;
  std::vector<double> pan;

 protected:
  float type_volume_of(size_t slot) const;
};

}  // namespace zantho::audio_player
