// The older dialect's own state: text records per text id, the character
// table, the sound configuration and the built-in save/load menu request. It
// is shared by the VM thread and the frame loop outside the world lock, each
// part behind its own mutex, and belongs to one engine: create resets it.
#pragma once

#include <cstdint>
#include <string_view>

#include "vm/variant.hpp"

namespace zantho {

inline constexpr uint8_t kLegacyRequestLoad = 0;
inline constexpr uint8_t kLegacyRequestSave = 1;
inline constexpr uint8_t kLegacyRequestNone = 255;

// Puts every part back to its start value (a new engine in the same process).
void reset_legacy_state();

// TextPrint's hook: records the printed line when the text id records.
void on_legacy_text_print(std::string_view text, int32_t slot);

void set_pending_save_load_request(uint8_t kind);
// The pending request (kLegacyRequestNone when none), cleared by the call.
uint8_t take_pending_save_load_request();
bool legacy_save_load_menu_visible();
void set_legacy_save_load_menu_visible(bool visible);

}  // namespace zantho
