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
// "SaveCreate" 3: asks for fresh save bytes (and a save into slot when given).
void prepare_save(GameData& world, std::optional<int32_t> slot);

}  // namespace zantho
