// Runs arbitrary bytecode for a few scheduler passes against the recording world.
// The first byte chooses: odd runs the input as a whole file; even runs the rest
// as the code area under a fixed header with the thread syscalls.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vm/global.hpp"
#include "vm/parser.hpp"
#include "vm/testing/recording_world.hpp"
#include "vm/vm_runner.hpp"

namespace {
const char* kNames[] = {"Record", "Ret", "Fail", "ThreadWait", "ThreadSleep", "ThreadRaise", "ThreadNext",
                        "ThreadStart", "ThreadExit", "DissolveWait", "Halt", "TextSuspend", "ExitMode"};
const uint8_t kArgs[] = {1, 1, 0, 1, 1, 1, 0, 2, 1, 0, 0, 1, 0};

std::vector<uint8_t> with_header(const uint8_t* code, size_t n) {
  std::vector<uint8_t> out(4);
  out.insert(out.end(), code, code + n);
  if (n == 0) out.push_back(4);  // ret
  const uint32_t s = uint32_t(out.size());
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(s >> (8 * i));
  const uint8_t header[] = {4, 0, 0, 0, 4, 0, 4, 0, 0, 0, 0};
  out.insert(out.end(), header, header + sizeof header);
  const uint16_t count = sizeof kArgs;
  out.push_back(uint8_t(count));
  out.push_back(0);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kArgs[i]);
    std::string_view name = kNames[i];
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file = (data[0] & 1) ? std::vector<uint8_t>(data + 1, data + size)
                                            : with_header(data + 1, size - 1);
  auto parser = zantho::Parser::from_bytes(std::move(file), zantho::Nls::UTF8);
  if (!parser.ok()) return 0;
  zantho::lock_globals()->init(parser->non_volatile_global_count, parser->volatile_global_count);
  zantho::testing::RecordingWorld world;
  zantho::VmRunner runner;
  // A slice as long as the input is worth: a loop a few bytes long finds no more
  // running 5000 instructions a slice than a few hundred, and each input stays cheap.
  runner.set_slice_budget(std::clamp<uint64_t>(16 * size, 64, 5000));
  runner.threads().thread_start(0, parser->entry_point);
  const uint64_t frames[] = {16, 0, 33, 1000, 16, 16, 0, 100};
  for (uint64_t ms : frames) {
    world.dissolve_type = ms == 0 ? 0 : 2;
    (void)runner.tick(world, *parser, ms);
    if (world.calls.size() > 10000) world.calls.clear();
  }
  // A snapshot of whatever state resulted must apply back.
  auto snap = runner.threads().capture_snapshot_v1();
  // Reused: applying replaces every thread (or nothing), and nothing reads it after.
  static zantho::VmRunner other;
  (void)other.threads().apply_snapshot_v1(snap, parser->header_offset);
  return 0;
}
