/*
 * Blocks SIGINT and SIGTERM on construction and restores the earlier mask on destruction. take
 * polls for one of them between frames.
 */
#include "host/stop_signals.hpp"

#include <pthread.h>

#include <ctime>

namespace zantho {

StopSignals::StopSignals() {
  sigemptyset(&held_);
  sigaddset(&held_, SIGINT);
  sigaddset(&held_, SIGTERM);
  holding_ = pthread_sigmask(SIG_BLOCK, &held_, &before_) == 0;
}

StopSignals::~StopSignals() {
  if (holding_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int StopSignals::take() {
  if (!holding_) return 0;
  const timespec now{0, 0};
  // A zero timeout makes this a poll that never blocks the frame.
  const int signal = sigtimedwait(&held_, nullptr, &now);
  if (signal <= 0) return 0;
  // The earlier mask comes back at once, so holding_ is cleared and the destructor skips restoring
  // it.
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  holding_ = false;
  return signal;
}

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
  }
}

}  // namespace zantho
