#include "world/save_state_record.hpp"

#include "world/game_data.hpp"

namespace zantho {

std::vector<uint8_t> capture_save_state_record(const GameData&) { return {}; }

}  // namespace zantho
