// The scene interface and the machine that holds the current scene.
#pragma once

#include <cstdint>
#include <memory>

namespace zantho {

class GameData;

class Scene {
 public:
  virtual ~Scene() = default;
  virtual void on_start(GameData& world) {}
  virtual void on_update(GameData& world) {}
  virtual void late_update(GameData& world) {}
  virtual void on_stop(GameData& world) {}
};

// A scene waiting to replace the current one; nothing in this engine fills it.
struct SceneController {
  std::unique_ptr<Scene> pending;
};

class SceneMachine {
 public:
  explicit SceneMachine(std::unique_ptr<Scene> scene) : current_(std::move(scene)) {}
  // 0 update, 1 start, 2 swap in the world's pending scene, 3 and above late update.
  void apply_scene_action(uint8_t action, GameData& world, SceneController& controller);
  Scene* current() { return current_.get(); }

 private:
  std::unique_ptr<Scene> current_;
};

}  // namespace zantho
