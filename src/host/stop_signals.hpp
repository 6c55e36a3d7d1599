// Ctrl-C (SIGINT) and SIGTERM as a request to stop, for a frame loop that has
// no window system to turn them into a quit event: while a StopSignals lives,
// the two are held back from the calling thread and from every thread it
// starts, and the loop takes them between frames, so the player ends as it
// does when its window is closed (the global save written).
#pragma once

#include <signal.h>

namespace zantho {

class StopSignals {
 public:
  // Create before the engine starts its threads: they inherit the held signals.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The stop signal waiting, or 0. Once one is taken the two are no longer held
  // back on this thread, so a second one ends a shutdown that hangs.
  int take();

 private:
  sigset_t held_{};
  sigset_t before_{};
  bool holding_ = false;
};

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* stop_signal_name(int signal);

}  // namespace zantho
