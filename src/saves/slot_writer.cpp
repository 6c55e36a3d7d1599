/*
 * Writes queued slot files on a single worker thread, one at a time in submit order. submit queues
 * a job and starts the thread on first use. run writes each file with the mutex released and
 * appends the result to done_. collect hands results back and lowers outstanding_ by their count,
 * so done_.size() equals outstanding_ exactly when nothing is queued or being written.
 */
#include "saves/slot_writer.hpp"

#include <utility>

namespace zantho {

SlotWriter::~SlotWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SlotWriter::submit(std::shared_ptr<ZanthoStorage> storage, uint32_t slot, std::string path,
                        std::vector<uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Job{std::move(storage), Done{slot, std::move(path), std::move(bytes), ok_status()}});
    ++outstanding_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

bool SlotWriter::busy() const {
  std::lock_guard lock(mutex_);
  return outstanding_ != 0;
}

void SlotWriter::wait_idle() const {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return done_.size() == outstanding_; });
}

std::vector<SlotWriter::Done> SlotWriter::collect(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) finished_.wait(lock, [&] { return done_.size() == outstanding_; });
  // Results leave done_ and outstanding_ together, which keeps the idle test used above valid.
  outstanding_ -= done_.size();
  return std::exchange(done_, {});
}

void SlotWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping still drains the queue: a save asked for is a save written.
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job.done.status = job.storage->write(job.done.path, job.done.bytes);
    // The storage reference is released before the mutex is taken again.
    job.storage.reset();
    lock.lock();
    done_.push_back(std::move(job.done));
    finished_.notify_all();
  }
}

}  // namespace zantho
