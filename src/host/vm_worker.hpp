// The VM thread: runs one script pass per event from the frame loop and replies,
// so passes and frames strictly alternate.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "vm/parser.hpp"
#include "vm/thread_manager.hpp"
#include "world/game_data.hpp"
#include "base/channel.hpp"
#include "vm/vm_runner.hpp"

namespace zantho {

struct EngineEvent {
  enum class Kind : uint8_t { FrameMsSync, DissolveDoneSync };
  Kind kind = Kind::FrameMsSync;
  uint64_t ms = 0;
  std::shared_ptr<std::promise<VmTickReport>> reply;
};

class VmWorker {
 public:
  // Starts the "zantho-vm" thread, which takes the parser and the threads.
  static Result<std::unique_ptr<VmWorker>> spawn(std::shared_ptr<SharedWorld> world, Parser parser,
                                                  ThreadManager threads);
  // Closes the channel and joins the thread.
  ~VmWorker();
  VmWorker(const VmWorker&) = delete;
  VmWorker& operator=(const VmWorker&) = delete;

  // Blocks until the pass ran, or returns at once when the VM thread is gone.
  void send_frame_ms_sync(uint64_t ms);
  void send_dissolve_done_sync();

  // Set when the VM thread ended on its own (an unexpected failure inside a pass).
  bool died() const { return died_.load(); }

 private:
  VmWorker() = default;
  void send_and_wait(EngineEvent::Kind kind, uint64_t ms);
  static void run(VmWorker* self, std::shared_ptr<SharedWorld> world, std::unique_ptr<Parser> parser,
                  std::unique_ptr<VmRunner> runner);

  Channel<EngineEvent> events_;
  std::atomic<bool> died_{false};
  std::thread thread_;
};

}  // namespace zantho
