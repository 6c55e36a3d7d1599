// The queue of thread requests: syscall handlers (and the scene's text resumes)
// append here; the scheduler applies them after each instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace zantho {

struct ThreadRequest {
  enum Kind : uint32_t {
    Start = 0,         // a thread id, b code address
    Wait = 1,          // a milliseconds
    DissolveWait = 2,
    Sleep = 3,         // a milliseconds
    Raise = 4,         // a thread id
    Next = 5,
    TextSuspend = 6,   // a thread id
    TextResume = 7,    // a thread id
    Exit = 8,          // a 1 when b holds a thread id, 0 for the calling thread
    Halt = 9,
  };
  uint32_t kind = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  bool operator==(const ThreadRequest&) const = default;
};

class ThreadWrapper {
 public:
  void push(ThreadRequest r) { queue_.push_back(r); }
  void push(uint32_t kind, uint32_t a = 0, uint32_t b = 0) { queue_.push_back({kind, a, b}); }
  bool empty() const { return queue_.empty(); }
  size_t size() const { return queue_.size(); }
  std::deque<ThreadRequest> take_all() {
    std::deque<ThreadRequest> out;
    out.swap(queue_);
    return out;
  }
  const std::deque<ThreadRequest>& requests() const { return queue_; }

  // Drops the text suspend and resume requests of thread id (of every thread for 0).
  void cancel_text_requests(uint32_t id);

 private:
  std::deque<ThreadRequest> queue_;
};

}  // namespace zantho
