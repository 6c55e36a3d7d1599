// The global save file of a running game: read at start-up, written when the
// engine is dropped.
#pragma once

#include "world/game_data.hpp"
#include "base/result.hpp"

namespace zantho {

// Applies save/zantho_global.bin when it exists; false when there is none or
// it holds another version. A file it cannot use is logged, in one line with
// where it was kept aside, and returned as the error.
Result<bool> load_global_savedata(GameData& world);
Status save_global_savedata(GameData& world);

}  // namespace zantho
