// The music and sound-effect records of a save: one record per slot worth
// keeping, behind a version number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/snapshot_codec.hpp"
#include "base/result.hpp"

namespace zantho {

struct BgmSlotSnapshotV1 {
  uint8_t slot = 0;
  std::optional<std::string> path;
  std::optional<int32_t> sound_type;
  float volume = 1.0f;
  bool muted = false;
  bool playing = false;
  bool repeat = false;
  float pan = 0.5f;
  bool operator==(const BgmSlotSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(slot, path, sound_type, volume, muted, playing, repeat, pan)
};

// As the music record, with a 16-bit slot.
struct SeSlotSnapshotV1 {
  uint16_t slot = 0;
  std::optional<std::string> path;
  std::optional<int32_t> sound_type;
  float volume = 1.0f;
  bool muted = false;
  bool playing = false;
  bool repeat = false;
  float pan = 0.5f;
  bool operator==(const SeSlotSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(slot, path, sound_type, volume, muted, playing, repeat, pan)
};

struct BgmPlayerSnapshotV1 {
  uint16_t version = 1;
  std::vector<BgmSlotSnapshotV1> slots;
  bool operator==(const BgmPlayerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(version, slots)
};

struct SePlayerSnapshotV1 {
  uint16_t version = 1;
  std::vector<SeSlotSnapshotV1> slots;
  bool operator==(const SePlayerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(version, slots)
};

// The records in the stored-record encoding of every save (little-endian
// fixed-width integers, u64 lengths and counts, one byte per bool and option
// marker, no trailing bytes). Encoding fails only for a path that is not UTF-8.
Result<std::vector<uint8_t>> encode_snapshot(const BgmSlotSnapshotV1& r);
Result<std::vector<uint8_t>> encode_snapshot(const SeSlotSnapshotV1& r);
Result<std::vector<uint8_t>> encode_snapshot(const BgmPlayerSnapshotV1& r);
Result<std::vector<uint8_t>> encode_snapshot(const SePlayerSnapshotV1& r);
Result<BgmPlayerSnapshotV1> decode_bgm_player_snapshot(std::span<const uint8_t> bytes);
Result<SePlayerSnapshotV1> decode_se_player_snapshot(std::span<const uint8_t> bytes);

}  // namespace zantho
