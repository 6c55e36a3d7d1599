#include "audio/timing_diag.hpp"

namespace zantho::audio_player {

bool timing_diag_enabled() { return false; }
void timing_diag(std::string_view) {}

}  // namespace zantho::audio_player
