/*
 * Carries out one numbered scene action on the current scene, or swaps in the pending scene.
 */
#include "subsystem/scene.hpp"

namespace zantho {

void SceneMachine::apply_scene_action(uint8_t action, GameData& world, SceneController& controller) {
  if (action == 2) {
    // Without a pending scene the swap does nothing; otherwise the old scene stops before the new
    // one starts, and pending is left empty.
    if (!controller.pending) return;
    if (current_) current_->on_stop(world);
    current_ = std::move(controller.pending);
    current_->on_start(world);
    return;
  }
  // Actions other than a swap do nothing without a current scene.
  if (!current_) return;
  if (action == 0) current_->on_update(world);
  else if (action == 1) current_->on_start(world);
  else current_->late_update(world);
}

}  // namespace zantho
