// µs per engine frame step with a script that only yields, against a bare
// two-thread condition-variable ping-pong (the floor of any lock-step design).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/ios_host.hpp"
#include "host/host_surface.hpp"
#include "platform/host.hpp"
#include "vm/asm/hcbasm.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Assembles a script whose main only calls ThreadNext in a loop and writes it as game.hcb. It then
// runs a headless 640x480 engine on that folder with 16 ms steps. Returns the mean µs per step, or
// -1 if assembly or engine creation fails.
double engine_us_per_step(int steps) {
  auto dir = std::filesystem::temp_directory_path() / "zantho-bench-lockstep";
  std::filesystem::create_directories(dir);
  auto bytes = zantho::hcbasm::assemble(
      ".title \"bench\"\n.syscall ThreadNext 0\n.func main 0 0\nloop:\n  syscall ThreadNext\n  jmp loop\n",
      zantho::Nls::UTF8);
  if (!bytes.ok()) {
    std::fprintf(stderr, "assemble: %s\n", bytes.error().to_string().c_str());
    return -1;
  }
  std::ofstream(dir / "game.hcb", std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                           std::streamsize(bytes->size()));
  zantho::HostSurface surface = zantho::platform::headless_host();
  void* engine = zantho_ios_create(&surface, 640, 480, dir.c_str(), "utf8", 1.0);
  if (!engine) return -1;
  // 100 untimed steps first, so start-up work stays out of the figure.
  for (int i = 0; i < 100; ++i) zantho_ios_step(engine, 16);
  auto start = Clock::now();
  for (int i = 0; i < steps; ++i) zantho_ios_step(engine, 16);
  double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / steps;
  zantho_ios_destroy(engine);
  std::filesystem::remove_all(dir);
  return us;
}

// One round hands the turn flag to the worker and waits for it back, all under a single mutex.
// This costs two wake-ups per round.
double pingpong_us_per_round(int rounds) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0: main's turn to send, 1: worker's turn to reply
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock lock(m);
    while (true) {
      // The predicate covers spurious wake-ups. It also checks stop, so the worker leaves its wait
      // at shutdown and join returns.
      cv.wait(lock, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv.notify_all();
    }
  });
  auto round = [&] {
    std::unique_lock lock(m);
    turn = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return turn == 0; });
  };
  for (int i = 0; i < 100; ++i) round();
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) round();
  double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
  {
    // Set under the lock, so the worker cannot check its predicate and then wait past the change.
    std::lock_guard lock(m);
    stop = true;
  }
  cv.notify_all();
  worker.join();
  return us;
}

}  // namespace

int main() {
  const int n = 20000;
  double ours = engine_us_per_step(n);
  double peer = pingpong_us_per_round(n);
  std::printf("lockstep: zantho_ios_step %.2f us/frame; condition-variable ping-pong %.2f us/round\n", ours, peer);
  std::printf("ratio (ours / ping-pong): %.2f\n", peer > 0 ? ours / peer : 0.0);
  // Exits with 1 only when the engine side failed.
  return ours < 0 ? 1 : 0;
}
