// The whole-game record a save carries in its "ZNTS" chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace zantho {

class GameData;

// Encodes the world's state for a save slot. Until the world's records are
// wired in this gives an empty record, so saves carry an empty chunk.
std::vector<uint8_t> capture_save_state_record(const GameData& world);

}  // namespace zantho
