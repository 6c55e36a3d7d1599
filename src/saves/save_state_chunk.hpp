// The whole-game snapshot's chunk ("ZNTS") at the end of a slot file, for any
// snapshot record type that lists its fields and starts with a u16 version.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "files/snapshot_codec.hpp"

namespace zantho {

inline constexpr std::string_view kSaveStateName = "SaveStateSnapshotV1";

template <class Snapshot>
Status append_state_chunk_v1(std::vector<uint8_t>& bytes, const Snapshot& snapshot) {
  return snapshot_codec::append_record_chunk(bytes, snapshot, snapshot_codec::kStateTag, kSaveStateName);
}

// Decodes a chunk payload completely and checks its version before anyone applies it.
template <class Snapshot>
Result<Snapshot> decode_state_payload_v1(std::span<const uint8_t> payload) {
  auto snap = snapshot_codec::decode<Snapshot>(payload);
  if (!snap)
    return std::move(snap).error().context("deserialize").context(fmt::format("deserialize {}", kSaveStateName));
  if (snap->version != 1) return Error(fmt::format("unsupported {} version: {}", kSaveStateName, snap->version));
  return snap;
}

template <class Snapshot>
Result<std::optional<Snapshot>> try_decode_state_chunk_v1(std::span<const uint8_t> file) {
  auto found = snapshot_codec::find_chunk(file, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
  if (!found) return std::move(found).error().context(std::string(kSaveStateName));
  if (!*found) return std::optional<Snapshot>();
  ZANTHO_TRY(Snapshot snap, decode_state_payload_v1<Snapshot>(**found));
  return std::optional<Snapshot>(std::move(snap));
}

}  // namespace zantho
