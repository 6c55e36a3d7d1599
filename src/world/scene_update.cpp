#include "world/scene_update.hpp"

#include "vm/global.hpp"
#include "world/game_data.hpp"
#include "base/trace.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// The left button's bit in the input record's per-frame press mask.
constexpr uint32_t kLeftPressBit = 4;

// The default text speed: the first volatile global when it holds an Int, else 0.
int32_t first_volatile_int(const Global& globals) {
  const Variant* v = globals.find(globals.non_volatile_count);
  return v && v->is_int() ? v->as_int() : 0;
}

}  // namespace

uint64_t frame_ms_rounded_up(std::chrono::steady_clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us <= 0) return 0;
  return (uint64_t(us) + 999) / 1000;
}

void TesskaScene::on_update(GameData& world) {
  const uint64_t ms = frame_ms_rounded_up(world.last_frame_duration);
  if (trace::on(trace::kVm)) ZLOG_INFO("zantho::trace", "TesskaScene::update_after_vm frame_duration={}", ms);
  const bool skip = (world.input.state & 2) != 0 || world.input.control_pulse;
  advance_world(world, ms, skip);
}

void TesskaScene::advance_world(GameData& world, uint64_t ms, bool skip) {
  // A frame longer than the motion clocks can count is counted as their maximum.
  const int32_t frame = static_cast<int32_t>(std::min<uint64_t>(ms, INT32_MAX));
  const int32_t m = skip ? -frame : frame;
  MotionManager& mm = world.motion;

  // Text reveal. The frame's left-button press releases click waits.
  if (world.fonts) {
    const bool click = (world.input.down & kLeftPressBit) != 0;
    std::vector<uint32_t> resumed;
    {
      auto globals = lock_globals();
      resumed = mm.update_text_reveal(m, first_volatile_int(*globals), *world.fonts, click);
    }
    for (uint32_t thread : resumed) world.requests.push(ThreadRequest::TextResume, thread);
  }

  world.input.control_pulse = false;
  const bool custom_root = world.single_thread_mode();
  PrimManager& prims = mm.prim_manager;
  mm.alpha_motions.exec_alpha_motion(prims, custom_root, m);
  mm.move_motions.exec_move_motion(prims, custom_root, m);
  mm.rotation_motions.exec_rotation_motion(prims, custom_root, m);
  mm.scale_motions.exec_scale_motion(prims, custom_root, m);
  mm.z_motions.exec_z_motion(prims, custom_root, m);
  (void)mm.v3d_motion.exec_v3d_update(prims, custom_root, m);
  mm.sprite_anims.update(prims, m);
  const std::array<bool, 4> playing = world.music_playing_slots();
  mm.lip_motions.tick(prims, playing, static_cast<uint32_t>(m), custom_root);
  mm.update_parts_motions(m, world.game_files());
  mm.snow_motions.exec_snow_motion(m, world.screen_width(), world.screen_height());

  if (!skip && ms == 0) return;
  const uint32_t d = skip ? kDissolveSkipDelta : static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
  mm.tick_dissolve(d);
  mm.dissolve2.tick(d);
}

}  // namespace zantho
