/*
 * Checks when a VM runner pass stores the threads for a save. World assembles a program whose one
 * thread loops on ThreadNext, so each tick runs one short pass. Save flags set on GameData between
 * passes decide whether that pass fills pending_vm_snapshot.
 */
#include <gtest/gtest.h>

#include "syscalls/syscall_table.hpp"
#include "vm/asm/hcbasm.hpp"
#include "vm/global.hpp"
#include "world/game_data.hpp"
#include "vm/vm_runner.hpp"

namespace zantho {
namespace {

struct World {
  GameData world;
  Parser parser{Nls::UTF8};
  VmRunner runner;

  World() {
    // ThreadNext ends each pass; without handlers a pass runs its whole budget.
    world.syscalls = &SYSCALL_TBL();
    auto bytes = hcbasm::assemble(
        ".globals 1 1\n.syscall ThreadNext 0\n.func main 0 0\nloop:\n  syscall ThreadNext\n  jmp loop\n", Nls::UTF8);
    EXPECT_TRUE(bytes.ok());
    auto p = Parser::from_bytes(*bytes, Nls::UTF8);
    EXPECT_TRUE(p.ok());
    parser = std::move(*p);
    lock_globals()->init(1, 1);
    runner.threads().thread_start(0, parser.entry_point);
  }
  void pass() { ASSERT_TRUE(runner.tick(world, parser, 16).ok()); }
};

TEST(SaveHooks, APendingSaveStoresTheThreadsOnce) {
  World w;
  w.pass();
  EXPECT_FALSE(w.world.save.pending_vm_snapshot);
  w.world.save.save_requested = true;
  w.pass();
  ASSERT_TRUE(w.world.save.pending_vm_snapshot);
  // The stored bytes decode as 32 thread contexts. Thread 0, started in the constructor, is saved
  // as running.
  auto decoded = snapshot_codec::decode<ThreadManagerSnapshotV1>(w.world.save.pending_vm_snapshot->bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  EXPECT_EQ(decoded->contexts.size(), 32u);
  EXPECT_TRUE(decoded->contexts[0].state_bits & ThreadState::RUNNING);
  // Once the save is done nothing more is stored.
  w.world.save.save_done = true;
  w.world.save.pending_vm_snapshot.reset();
  w.pass();
  EXPECT_FALSE(w.world.save.pending_vm_snapshot);
}

TEST(SaveHooks, PreparedBytesKeepTheSnapshotWanted) {
  World w;
  w.world.save.snapshot_wanted = true;
  w.world.save.prepared_bytes = std::vector<uint8_t>{1};
  // With prepared_bytes already present, a wanted snapshot is not stored by the pass.
  w.pass();
  EXPECT_FALSE(w.world.save.pending_vm_snapshot);
}

}  // namespace
}  // namespace zantho
