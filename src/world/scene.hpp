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
  // What a frame asks of the current scene, in the order of the stored numbers.
  enum class Phase : uint8_t { Update = 0, Start = 1, SwapPending = 2, LateUpdate = 3 };
  void apply_scene_action(Phase phase, GameData& world, SceneController& controller);
  Scene* current() { return current_.get(); }

 private:
  std::unique_ptr<Scene> current_;
};

}  // namespace zantho
