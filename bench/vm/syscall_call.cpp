// A host function called from a script against the same handler called directly
// from C++. The script pushes the argument, calls FlagGet, takes the result and
// stores it in a local; the C++ loop calls the handler the table holds with the
// same argument and keeps the result. The script's own loop (the counter, the
// test, the jump) is timed alone and taken out, so the last ratio compares the
// round trip (argument passing, handler lookup, result) with the bare call.
// Times are CPU time, best of five runs each.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "syscalls/syscall_table.hpp"
#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "vm/parser.hpp"
#include "vm/vm_runner.hpp"
#include "world/game_data.hpp"

namespace {

constexpr int kCalls = 5'000'000;
constexpr int kRounds = 5;

// {call} is the round trip under test, or nothing for the bare loop.
const char* kScript = R"(
.syscall FlagGet 1
main:
  init_stack 0 2
  push_i8 0
  local_copy 0
loop:
  push_stack 0
  push_i32 {n}
  setl
  jz done
{call}
  push_stack 0
  push_i8 1
  add
  local_copy 0
  jmp loop
done:
  ret
)";

const char* kCall = R"(
  push_i16 100
  syscall FlagGet
  push_return_value
  local_copy 1
)";

double cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// ns per loop iteration of the script, or -1 when it could not run.
double run_script(zantho::GameData& world, bool with_call) {
  std::string src = fmt::format(fmt::runtime(kScript), fmt::arg("n", kCalls), fmt::arg("call", with_call ? kCall : ""));
  auto bytes = zantho::hcbasm::assemble(src, zantho::Nls::UTF8);
  if (!bytes.ok()) return -1;
  auto parser = zantho::Parser::from_bytes(*bytes, zantho::Nls::UTF8);
  if (!parser.ok()) return -1;
  zantho::lock_globals()->init(0, 0);
  zantho::VmRunner runner;
  runner.set_slice_budget(~uint64_t{0});
  runner.threads().thread_start(0, parser->entry_point);
  const double t0 = cpu_ns();
  auto r = runner.tick(world, *parser, 16);
  const double t1 = cpu_ns();
  if (!r.ok() || runner.threads().context(0).state_bits != 0) return -1;
  return (t1 - t0) / kCalls;
}

// ns per direct call of the handler the table holds for FlagGet.
double run_direct(zantho::GameData& world, int& trues) {
  const auto& table = zantho::SYSCALL_TBL();
  auto it = table.find("FlagGet");
  if (it == table.end()) return -1;
  const zantho::Syscaller& handler = *it->second;
  const zantho::Variant args[1] = {zantho::Variant::integer(100)};
  zantho::Variant result;
  const double t0 = cpu_ns();
  for (int i = 0; i < kCalls; ++i) {
    auto r = handler.call(world, zantho::SyscallArgs(args));
    result = r.ok() ? std::move(*r) : zantho::Variant();
    trues += result.truthy();
  }
  const double t1 = cpu_ns();
  return (t1 - t0) / kCalls;
}

}  // namespace

int main() {
  zantho::GameData world;
  world.syscalls = &zantho::SYSCALL_TBL();
  world.flags[100 >> 3] = uint8_t(1u << (100 & 7));  // the flag reads True
  double with_call = 1e300, bare = 1e300, direct = 1e300;
  int trues = 0;
  for (int round = 0; round < kRounds; ++round) {
    double w = run_script(world, true), b = run_script(world, false), d = run_direct(world, trues);
    if (w < 0 || b < 0 || d < 0) {
      std::fprintf(stderr, "could not run (script %.2f, bare loop %.2f, direct %.2f)\n", w, b, d);
      return 1;
    }
    with_call = std::min(with_call, w);
    bare = std::min(bare, b);
    direct = std::min(direct, d);
  }
  if (trues != kRounds * kCalls) {
    std::fprintf(stderr, "the direct calls did not read the flag\n");
    return 1;
  }
  const double round_trip = std::max(with_call - bare, 0.0);
  std::printf("script loop with the call: %.2f ns/iter, bare loop: %.2f ns/iter\n", with_call, bare);
  std::printf("syscall round trip: zantho %.2f ns/call, direct C++ call %.2f ns/call, ratio %.3f\n", round_trip,
              direct, round_trip / direct);
  return 0;
}
