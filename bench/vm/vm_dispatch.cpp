// Interpreter dispatch speed: a loop over a local (push, add, compare, jump) and a
// call/return loop, each run as assembled bytecode and as the same Lua 5.4 code
// (timed inside Lua with os.clock). Both sides are timed in CPU time, as os.clock
// counts it, so a busy machine does not charge its waits to one side only.
// Prints ours, Lua's and the ratio last; each figure is the best of three runs.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "vm/parser.hpp"
#include "vm/testing/recording_world.hpp"
#include "vm/vm_runner.hpp"

namespace {

constexpr int kIterations = 20'000'000;

const char* kLoopAsm = R"(
.syscall Halt 0
main:
  init_stack 0 1
  push_i8 0
  local_copy 0
loop:
  push_stack 0
  push_i32 {n}
  setl
  jz done
  push_stack 0
  push_i8 1
  add
  local_copy 0
  jmp loop
done:
  syscall Halt
)";

const char* kCallAsm = R"(
.syscall Halt 0
main:
  init_stack 0 1
  push_i8 0
  local_copy 0
loop:
  push_stack 0
  push_i32 {n}
  setl
  jz done
  push_stack 0
  call f
  push_return_value
  push_i8 1
  add
  local_copy 0
  jmp loop
done:
  syscall Halt
.func f 1 0
  push_stack -2
  retv
)";

const char* kLoopLua = "local n = {n} local t0 = os.clock() local i = 0 "
                       "while i < n do i = i + 1 end "
                       "print((os.clock() - t0) * 1e9 / n)";
const char* kCallLua = "local n = {n} local function f(a) return a end local t0 = os.clock() local i = 0 "
                       "while i < n do i = f(i) + 1 end "
                       "print((os.clock() - t0) * 1e9 / n)";

double process_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

double run_ours(const char* tmpl) {
  std::string src = fmt::format(fmt::runtime(tmpl), fmt::arg("n", kIterations));
  auto bytes = zantho::hcbasm::assemble(src, zantho::Nls::UTF8);
  if (!bytes.ok()) return -1;
  auto parser = zantho::Parser::from_bytes(*bytes, zantho::Nls::UTF8);
  if (!parser.ok()) return -1;
  zantho::lock_globals()->init(0, 0);
  zantho::testing::RecordingWorld world;
  zantho::VmRunner runner;
  runner.set_slice_budget(~uint64_t{0});
  runner.threads().thread_start(0, parser->entry_point);
  const double t0 = process_cpu_ns();
  auto r = runner.tick(world, *parser, 16);
  const double t1 = process_cpu_ns();
  if (!r.ok() || world.calls.size() != 1) return -1;
  return (t1 - t0) / kIterations;
}

double run_lua(const char* tmpl) {
  std::string code = fmt::format(fmt::runtime(tmpl), fmt::arg("n", kIterations));
  std::string cmd = "lua5.4 -e '" + code + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return -1;
  double ns = -1;
  if (std::fscanf(pipe.get(), "%lf", &ns) != 1) return -1;
  return ns;
}

}  // namespace

int main() {
  double ours_total = 0, lua_total = 0;
  const std::pair<const char*, std::pair<const char*, const char*>> loops[] = {
      {"local loop", {kLoopAsm, kLoopLua}},
      {"call/return loop", {kCallAsm, kCallLua}},
  };
  for (const auto& [name, code] : loops) {
    // Best of three runs each, alternating, so a busy machine skews both sides alike.
    double ours = 1e300, lua = 1e300;
    for (int round = 0; round < 3; ++round) {
      double o = run_ours(code.first), l = run_lua(code.second);
      if (o < 0 || l < 0) {
        ours = o < 0 ? o : ours;
        lua = l < 0 ? l : lua;
        break;
      }
      ours = std::min(ours, o);
      lua = std::min(lua, l);
    }
    if (ours < 0 || lua < 0) {
      std::fprintf(stderr, "%s: could not run (ours %.2f, lua %.2f)\n", name, ours, lua);
      return 1;
    }
    ours_total += ours;
    lua_total += lua;
    std::printf("%s: zantho %.2f ns/iter, lua5.4 %.2f ns/iter, ratio %.3f\n", name, ours, lua, ours / lua);
  }
  std::printf("both loops: zantho %.2f ns/iter, lua5.4 %.2f ns/iter, ratio %.3f\n", ours_total, lua_total,
              ours_total / lua_total);
  return 0;
}
