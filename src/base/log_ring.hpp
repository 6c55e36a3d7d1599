// A bounded in-memory tail of log lines for a debug overlay. The oldest line goes
// when a new one arrives at capacity.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zantho::debug_ui {

class LogRing {
 public:
  static constexpr size_t kMinCapacity = 64;

  // Capacities below kMinCapacity are raised to it.
  explicit LogRing(size_t capacity);

  void push(std::string line);
  std::vector<std::string> snapshot() const;
  void clear();
  size_t size() const;
  size_t capacity() const { return capacity_; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  size_t capacity_;
};

inline constexpr size_t kLogRingCapacity = 4096;

// The process-wide ring (LOG_RING), created on first call with kLogRingCapacity.
std::shared_ptr<LogRing> LOG_RING();

}  // namespace zantho::debug_ui
