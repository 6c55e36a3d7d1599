/*
 * Encodes the four snapshot record types and decodes the two player records by handing each one to
 * the shared snapshot codec. The decoders tag any decode error with the record's type name, so a
 * failure says which player's save was bad.
 */
#include "audio/player_snapshot.hpp"

namespace zantho {

Result<std::vector<uint8_t>> encode_snapshot(const BgmSlotSnapshotV1& r) { return snapshot_codec::encode(r); }
Result<std::vector<uint8_t>> encode_snapshot(const SeSlotSnapshotV1& r) { return snapshot_codec::encode(r); }
Result<std::vector<uint8_t>> encode_snapshot(const BgmPlayerSnapshotV1& r) { return snapshot_codec::encode(r); }
Result<std::vector<uint8_t>> encode_snapshot(const SePlayerSnapshotV1& r) { return snapshot_codec::encode(r); }

Result<BgmPlayerSnapshotV1> decode_bgm_player_snapshot(std::span<const uint8_t> bytes) {
  return snapshot_codec::decode<BgmPlayerSnapshotV1>(bytes).context("BgmPlayerSnapshotV1");
}
Result<SePlayerSnapshotV1> decode_se_player_snapshot(std::span<const uint8_t> bytes) {
  return snapshot_codec::decode<SePlayerSnapshotV1>(bytes).context("SePlayerSnapshotV1");
}

}  // namespace zantho
