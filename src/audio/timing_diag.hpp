// Seam to the engine's timing diagnostics ("[diag t={}us] {}" lines with target
// zantho::perf). They exist only while the diagnostic clock is installed and
// info logging is on; without the clock nothing is produced.
#pragma once

#include <functional>
#include <string_view>

namespace zantho::audio_player {

// True when a diagnostic line would be written (callers skip formatting otherwise).
bool timing_diag_enabled();
void timing_diag(std::string_view message);

}  // namespace zantho::audio_player
