// The quit-dialog request carried from the VM thread to the frame loop.
#pragma once

namespace zantho {

void request_exit_dialog();
// Returns the pending request and clears it.
bool take_pending_exit_dialog_request();
// A new engine starts with no request left over from an earlier one.
void reset_exit_dialog_state();

}  // namespace zantho
