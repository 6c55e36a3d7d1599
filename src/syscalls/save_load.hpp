// The save and load workers the older dialect's quick saves and menu reuse.
#pragma once

#include <cstdint>
#include <optional>

#include "vm/variant.hpp"

namespace zantho {

class GameData;

// "SaveWrite": requests a save into the slot (an Int 0..999).
Variant save_write(GameData& world, const Variant& slot);
// "Load": requests a load of the slot with the load fade; True when accepted.
Variant load(GameData& world, const Variant& slot);
// The save/load list's load: the slot loads at the start of a later pass,
// under the same fade as "Load"; no script thread is waiting on it.
void request_menu_load(GameData& world, uint32_t slot);
// "SaveCreate" 3: asks for fresh save bytes (and a save into slot when given).
void prepare_save(GameData& world, std::optional<int32_t> slot);

}  // namespace zantho
