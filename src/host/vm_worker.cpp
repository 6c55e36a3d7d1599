/*
 * Runs the script on its own thread. spawn moves the parser and a VmRunner into that thread. Each
 * send_*_sync call queues an event that carries a promise and waits on it. The thread takes the
 * world's write lock for each event, runs one tick unless the VM is paused, and fulfils the
 * promise. The destructor closes the channel and joins the thread.
 */
#include "host/vm_worker.hpp"

#include <pthread.h>

#include <exception>

#include "base/logger.hpp"

namespace zantho {
namespace {
constexpr const char* kTarget = "zantho::host::vm_worker";
}

Result<std::unique_ptr<VmWorker>> VmWorker::spawn(std::shared_ptr<SharedWorld> world, Parser parser,
                                                  ThreadManager threads) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<VmWorker> worker(new VmWorker());
  auto owned_parser = std::make_unique<Parser>(std::move(parser));
  auto runner = std::make_unique<VmRunner>(std::move(threads));
  try {
    // If thread creation throws, thread_ stays unjoinable, and dropping the worker only closes the
    // channel.
    worker->thread_ = std::thread(run, worker.get(), std::move(world), std::move(owned_parser), std::move(runner));
  } catch (const std::system_error& e) {
    return Error(std::string("failed to spawn VM thread: ") + e.what());
  }
  pthread_setname_np(worker->thread_.native_handle(), "zantho-vm");
  return worker;
}

VmWorker::~VmWorker() {
  events_.close();
  if (thread_.joinable()) thread_.join();
}

void VmWorker::run(VmWorker* self, std::shared_ptr<SharedWorld> world, std::unique_ptr<Parser> parser,
                   std::unique_ptr<VmRunner> runner) {
  try {
    // The loop ends once recv yields no event, as after the destructor closes the channel.
    while (auto event = self->events_.recv()) {
      auto lock = world->write();
      GameData& data = *world->data;
      VmTickReport report{};
      // Only FrameMsSync carries time; DissolveDoneSync runs a pass that advances 0 ms.
      uint64_t ms = event->kind == EngineEvent::Kind::FrameMsSync ? event->ms : 0;
      // While paused no tick runs, but the default report is still sent so the waiter is released.
      if (!data.vm_paused()) {
        auto result = runner->tick(data, *parser, ms);
        if (result.ok()) {
          report = *result;
        } else if (event->kind == EngineEvent::Kind::FrameMsSync) {
          ZLOG_ERROR(kTarget, "VM thread tick error: {}", result.error().to_string());
        } else {
          ZLOG_ERROR(kTarget, "VM thread tick error (dissolve done): {}", result.error().to_string());
        }
      }
      // Reply while still holding the lock: the frame loop's next access waits for its release.
      if (event->reply) event->reply->set_value(report);
    }
  } catch (const std::exception& e) {
    ZLOG_ERROR(kTarget, "VM thread ended unexpectedly: {}", e.what());
    // died is set before the close, so the frame loop can read it once its wait returns.
    self->died_.store(true);
    self->events_.close();
    // Dropping what is still queued wakes every waiter.
    while (self->events_.try_recv()) {
    }
  }
}

void VmWorker::send_and_wait(EngineEvent::Kind kind, uint64_t ms) {
  auto reply = std::make_shared<std::promise<VmTickReport>>();
  auto done = reply->get_future();
  // A closed channel refuses the event, and the call returns without waiting.
  if (!events_.send(EngineEvent{kind, ms, reply})) return;
  // Dropping this copy leaves the queued event as the promise's only owner. An event discarded
  // unanswered then destroys the promise; otherwise this copy would keep it alive and the wait
  // below would never end.
  reply.reset();
  // A vanished VM thread drops the promise, which makes the future ready too.
  done.wait();
}

void VmWorker::send_frame_ms_sync(uint64_t ms) { send_and_wait(EngineEvent::Kind::FrameMsSync, ms); }
void VmWorker::send_dissolve_done_sync() { send_and_wait(EngineEvent::Kind::DissolveDoneSync, 0); }

}  // namespace zantho
