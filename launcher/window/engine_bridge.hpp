// The player's engine: the C entry points, drawing on the launcher's window.
#pragma once

#include "host/host_surface.hpp"
#include "player_controller.hpp"

namespace zantho::launcher {

class EngineBridge : public PlayerEngine {
 public:
  explicit EngineBridge(void* sdlWindow);

  // Checks first what the launcher can name itself (the folder, its script), so a
  // game that cannot start says why.
  Result<void*> create(uint32_t widthPx, uint32_t heightPx, const std::string& gameRoot, const std::string& nls,
                       double nativeScale) override;
  void destroy(void* handle) override;
  uint32_t step(void* handle, uint32_t ms) override;
  void resize(void* handle, uint32_t widthPx, uint32_t heightPx) override;
  void setTextHidpi(void* handle, int32_t enabled) override;
  void touch(void* handle, int32_t phase, double x, double y) override;
  void mouseButton(void* handle, int32_t button, int32_t phase, double x, double y) override;
  void mouseWheel(void* handle, int32_t delta, double x, double y) override;
  void key(void* handle, int32_t key) override;

 private:
  HostSurface surface_;  // the engine keeps a pointer to it while it runs
};

}  // namespace zantho::launcher
