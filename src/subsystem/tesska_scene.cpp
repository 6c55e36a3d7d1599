/*
 * Once per scene update, logs the last frame time in whole milliseconds when VM tracing is on,
 * then clears the control pulse so that a pulse lasts a single update.
 */
#include "subsystem/tesska_scene.hpp"

#include "subsystem/world/game_data.hpp"
#include "trace.hpp"
#include "utils/logger.hpp"

namespace zantho {

uint64_t frame_ms_rounded_up(std::chrono::steady_clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us <= 0) return 0;
  // Rounds up to whole milliseconds: 1001 µs gives (1001 + 999) / 1000 = 2 ms.
  return (uint64_t(us) + 999) / 1000;
}

void TesskaScene::on_update(GameData& world) {
  uint64_t ms = frame_ms_rounded_up(world.last_frame_duration);
  if (trace::on(trace::kVm)) ZLOG_INFO("zantho::trace", "TesskaScene::update_after_vm frame_duration={}", ms);
  bool skip = (world.input.state & 2) != 0 || world.input.control_pulse;
  (void)skip;
  world.input.control_pulse = false;
}

}  // namespace zantho
