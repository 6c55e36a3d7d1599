/*
 * Filters the pending queue, dropping text suspend and resume entries and keeping every other
 * request in order.
 */
#include "vm/thread_wrapper.hpp"

#include <algorithm>

namespace zantho {

void ThreadWrapper::cancel_text_requests(uint32_t id) {
  std::erase_if(queue_, [id](const ThreadRequest& r) {
    return (r.kind == ThreadRequest::TextSuspend || r.kind == ThreadRequest::TextResume) &&
           (id == 0 || r.a == id);
  });
}

}  // namespace zantho
