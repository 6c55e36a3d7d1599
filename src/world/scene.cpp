/*
 * Runs one frame phase on the current scene: a pending swap stops the old scene, installs the
 * controller's scene and starts it; other phases do nothing without a current scene.
 */
#include "world/scene.hpp"

namespace zantho {

void SceneMachine::apply_scene_action(Phase phase, GameData& world, SceneController& controller) {
  if (phase == Phase::SwapPending) {
    if (!controller.pending) return;
    if (current_) current_->on_stop(world);
    current_ = std::move(controller.pending);
    current_->on_start(world);
    return;
  }
  if (!current_) return;
  switch (phase) {
    case Phase::Update: current_->on_update(world); break;
    case Phase::Start: current_->on_start(world); break;
    case Phase::SwapPending: break;
    case Phase::LateUpdate: current_->late_update(world); break;
  }
}

}  // namespace zantho
