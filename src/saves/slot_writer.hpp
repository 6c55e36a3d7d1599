// Durable slot-file writes off the frame loop: one worker thread, started on
// the first write, takes whole files in order and writes each through the
// storage (temporary file, fsync, rename), so a crash leaves the old file or
// the new one. Results wait in order until the owner collects them on its own
// thread; the destructor finishes every queued write before it joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "storage/storage.hpp"

namespace zantho {

class SlotWriter {
 public:
  struct Done {
    uint32_t slot = 0;
    std::string path;
    std::vector<uint8_t> bytes;
    Status status = ok_status();
  };

  SlotWriter() = default;
  SlotWriter(const SlotWriter&) = delete;
  SlotWriter& operator=(const SlotWriter&) = delete;
  ~SlotWriter();

  void submit(std::shared_ptr<ZanthoStorage> storage, uint32_t slot, std::string path, std::vector<uint8_t> bytes);
  // True while a submitted write has not been collected.
  bool busy() const;
  // Returns once every submitted write has reached the storage.
  void wait_idle() const;
  // Finished writes, oldest first; with wait, after every submitted one ends.
  std::vector<Done> collect(bool wait);

 private:
  struct Job {
    std::shared_ptr<ZanthoStorage> storage;
    Done done;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable finished_;
  std::deque<Job> queue_;
  std::vector<Done> done_;
  size_t outstanding_ = 0;  // submitted, not yet collected
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zantho
