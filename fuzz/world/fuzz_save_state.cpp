// Bytes read as the payload of a slot file's "ZNTS" chunk and applied to a
// world with a scene, globals and running threads. Whatever apply refuses must
// leave everything exactly as it was; whatever it accepts must run a frame of
// the scene and capture again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/game_files.hpp"
#include "picture_encoder.hpp"
#include "saves/save_state_chunk.hpp"
#include "syscalls/syscall_table.hpp"
#include "vm/global.hpp"
#include "world/game_data.hpp"
#include "world/save_state_record.hpp"
#include "world/scene_update.hpp"

namespace {

using namespace zantho;

constexpr uint64_t kCodeEnd = 0x4000;

// A 4 x 4 picture under every name below "data/" (the seeds' pictures are
// there); any other name is missing, which refuses the load.
class Files final : public GameFileReader {
 public:
  Files() {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {uint8_t(16 * i), 80, 40, 255});
    picture::EncodeOptions o;
    o.texture_type = 1;
    o.width = 4;
    o.height = 4;
    picture_ = picture::encode(o, picture::stored_from_rgba(1, rgba));
  }
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    if (path.starts_with("data/")) return picture_;
    return Error(ZanthoError::NotFound, std::string(path));
  }

 private:
  std::vector<uint8_t> picture_;
};

// Everything a load may touch, encoded: equal bytes mean an unchanged game.
std::vector<uint8_t> state_bytes(GameData& world, const ThreadManager& threads) {
  SaveStateSnapshotV1 s;
  s.motion = world.motion.capture_snapshot_v1();
  for (auto& t : s.motion.text.items) t.dirty = true;
  s.audio.bgm = world.bgm.capture_snapshot_v1();
  s.audio.se = world.se.capture_snapshot_v1();
  {
    auto g = lock_globals();
    s.globals_non_volatile = g->snapshot_non_volatile();
    for (Variant v : g->snapshot_volatile_globals()) s.globals_non_volatile.push_back(v);
  }
  s.vm = threads.capture_snapshot_v1();
  auto bytes = snapshot_codec::encode(s);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

struct LiveWorld {
  std::unique_ptr<GameData> world = std::make_unique<GameData>();
  ThreadManager threads;

  LiveWorld() {
    world->syscalls = &SYSCALL_TBL();
    world->window.width = 640;
    world->window.height = 480;
    world->window.scale_factor = 1.0;
    world->set_game_files(std::make_shared<Files>());
    lock_globals()->init(16, 8);
    auto call = [&](std::string_view name, std::vector<Variant> args) { (void)world->do_syscall(name, std::move(args)); };
    call("ColorSet", {Variant::integer(3), Variant::integer(10), Variant::integer(20), Variant::integer(30),
                      Variant::integer(255)});
    call("PrimSetTile", {Variant::integer(1), Variant::integer(3), Variant::integer(0), Variant::integer(0),
                         Variant::integer(640), Variant::integer(480)});
    call("PrimGroupIn", {Variant::integer(1), Variant::integer(0)});
    call("TextBuff", {Variant::integer(0), Variant::integer(400), Variant::integer(80)});
    lock_globals()->set(0, Variant::integer(7));
    threads.thread_start(0, 0x10);
    threads.thread_start(1, 0x20);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> payload(data, size);
  auto snapshot = decode_state_payload_v1<SaveStateSnapshotV1>(payload);
  if (!snapshot) return 0;
  LiveWorld live;
  const std::vector<uint8_t> before = state_bytes(*live.world, live.threads);
  if (!snapshot->apply(*live.world, live.threads, kCodeEnd).ok()) {
    // A refused load is all or nothing.
    if (state_bytes(*live.world, live.threads) != before) std::abort();
    return 0;
  }
  // The restored scene runs and saves again.
  TesskaScene::advance_world(*live.world, 16, false);
  (void)SaveStateSnapshotV1::capture(*live.world);
  return 0;
}
