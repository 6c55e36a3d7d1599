// Scripts are outside input: any sequence of motion, snow, dissolve, lip and
// parts calls with any arguments, interleaved with frames of any length (also
// skipping ones), must neither crash nor leave non-finite snow, and the visual
// state it leaves must save and restore.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "syscalls/syscall_table.hpp"
#include "../support/fuzz_input.hpp"
#include "../support/reused_world.hpp"
#include "world/scene_update.hpp"
#include "world/game_data.hpp"

namespace {

using namespace zantho;

constexpr const char* kNames[] = {
    "MotionMove",     "MotionMoveStop",   "MotionMoveTest",  "MotionMoveR",     "MotionMoveRStop",
    "MotionMoveZ",    "MotionMoveS2",     "MotionAlpha",     "MotionAlphaStop", "MotionAlphaTest",
    "MotionPause",    "MotionAnim",       "MotionAnimStop",  "MotionAnimTest",  "V3DMotion",
    "V3DMotionStop",  "V3DMotionPause",   "V3DSet",          "Snow",            "SnowStart",
    "SnowStop",       "Dissolve",         "LipAnim",         "LipSync",         "PartsLoad",
    "PartsAssign",    "PartsSelect",      "PartsRGB",        "PartsMotion",     "PartsMotionPause",
    "PartsMotionStop", "PartsMotionTest",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

struct Reader : fuzz::ByteReader {
  int32_t value() { return ByteReader::value(100); }
  Variant arg() {
    switch (u8() % 6) {
      case 0: return Variant();
      case 1: return Variant::truth();
      case 2: return Variant::real(static_cast<float>(value()));
      case 3: return Variant::string(std::string(1 + u8() % 4, 'a'));
      default: return Variant::integer(value());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last quarter of the input doubles as the contents of every file.
  const size_t script = size - size / 4;
  static fuzz::ReusedWorld reused;
  auto files = std::make_shared<fuzz::InputFiles>(std::vector<uint8_t>(data + script, data + size));
  GameData* world = &reused.fresh(files);
  Reader r{std::span<const uint8_t>(data, script)};
  int calls = 0;
  while (!r.done() && calls++ < 256) {
    const uint8_t op = r.u8();
    if (op >= 0xF0) {
      // A frame: up to 4 s, skipping when the top nibble's low bit is set.
      world->music_playing = {(op & 1) != 0, (op & 2) != 0, false, false};
      TesskaScene::advance_world(*world, r.u8() * 16u, (op & 4) != 0);
      continue;
    }
    std::vector<Variant> args;
    const size_t count = r.u8() % 19;
    for (size_t i = 0; i < count; ++i) args.push_back(r.arg());
    (void)world->do_syscall(kNames[op % kNameCount], std::move(args));
  }
  for (const SnowMotion& s : world->motion.snow_motions.slots) {
    for (const SnowFlake& f : s.flakes) {
      if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.period)) std::abort();
    }
  }
  MotionManager* restored = &reused.fresh_motion_manager();
  (void)restored->apply_snapshot_v1(world->motion.capture_snapshot_v1(), *files);
  reused.put_back();
  return 0;
}
