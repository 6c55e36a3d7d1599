// Save-file bytes read as music and sound-effect records: refused or decoded,
// and what decodes encodes back to the same bytes.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "audio/player_snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  if (auto bgm = zantho::decode_bgm_player_snapshot(bytes); bgm.ok()) {
    auto again = zantho::encode_snapshot(*bgm);
    // A decoded path is valid UTF-8, so it always encodes again.
    if (!again.ok() || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  }
  if (auto se = zantho::decode_se_player_snapshot(bytes); se.ok()) {
    auto again = zantho::encode_snapshot(*se);
    // A decoded path is valid UTF-8, so it always encodes again.
    if (!again.ok() || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  }
  return 0;
}
