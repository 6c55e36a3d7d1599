/*
 * Keeps the most recent log lines for the debug UI in a mutex-guarded deque and drops the oldest
 * once capacity is reached. LOG_RING hands out one shared ring, created on first use.
 */
#include "base/log_ring.hpp"

#include <algorithm>

namespace zantho::debug_ui {

// A capacity below kMinCapacity is raised to it.
LogRing::LogRing(size_t capacity) : capacity_(std::max(capacity, kMinCapacity)) {}

void LogRing::push(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= capacity_) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> LogRing::snapshot() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void LogRing::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

size_t LogRing::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::shared_ptr<LogRing> LOG_RING() {
  static const std::shared_ptr<LogRing> ring = std::make_shared<LogRing>(kLogRingCapacity);
  return ring;
}

}  // namespace zantho::debug_ui
