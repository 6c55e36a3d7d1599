// A world for script-function and scene tests, with captured log records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "syscalls/syscall_table.hpp"
#include "support/test_files.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho::test {

struct LogLine {
  logger::Level level;
  std::string target;
  std::string message;
};

// A GameData on the heap with the shared syscall table set. The files object is handed to the
// world as its game files, so tests put entries into files->files and the world reads them from
// there. Every log record made while this lives is appended to logs.
struct MotionWorld {
  std::unique_ptr<GameData> world = [] {
    auto w = std::make_unique<GameData>();
    w->syscalls = &SYSCALL_TBL();
    return w;
  }();
  std::shared_ptr<MemoryFiles> files = std::make_shared<MemoryFiles>();
  std::vector<LogLine> logs;
  logger::ScopedCapture capture{[this](logger::Level l, std::string_view t, std::string_view m) {
    logs.push_back({l, std::string(t), std::string(m)});
  }};

  // A 640 x 480 window at scale 1, so screen and window coordinates are the same in these tests.
  MotionWorld() {
    world->window.width = 640;
    world->window.height = 480;
    world->window.scale_factor = 1.0;
    world->set_game_files(files);
  }

  MotionManager& mm() { return world->motion; }
  Prim& prim(int16_t id) { return world->motion.prim_manager.prim(id); }

  Result<Variant> call(std::string_view name, std::vector<Variant> args) {
    return world->do_syscall(name, std::move(args));
  }
  // The call's value; a failed call fails the test.
  Variant ok(std::string_view name, std::vector<Variant> args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().to_string());
    // A failed call gives nil, so the test can go on comparing.
    return r.ok() ? std::move(r).value() : Variant();
  }
  // The messages logged since the last call of this.
  std::vector<std::string> take_logs() {
    std::vector<std::string> out;
    for (auto& l : logs) out.push_back(l.message);
    // Clearing here is what limits the next call to newer messages.
    logs.clear();
    return out;
  }
};

// Short constructors for integer, nil, truth and string arguments, used to keep argument lists
// compact.
inline Variant I(int32_t v) { return Variant::integer(v); }
inline Variant N() { return Variant(); }
inline Variant T() { return Variant::truth(); }
inline Variant S(std::string s) { return Variant::string(std::move(s)); }

}  // namespace zantho::test
