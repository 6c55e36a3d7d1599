// Hosts one engine for the life of one player screen: creates it at the first
// non-empty size, keeps its surface size in step, steps it once per display
// refresh with the elapsed milliseconds, forwards the view's input, and asks the
// launcher to close the player when the game ends or cannot start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "metal_view.hpp"
#include "base/result.hpp"

namespace zantho::launcher {

// The engine's entry points as the player uses them; the handle is the engine's own.
class PlayerEngine {
 public:
  virtual ~PlayerEngine() = default;
  // Fails with the reason the game cannot start.
  virtual Result<void*> create(uint32_t widthPx, uint32_t heightPx, const std::string& gameRoot,
                               const std::string& nls, double nativeScale) = 0;
  virtual void destroy(void* handle) = 0;
  virtual uint32_t step(void* handle, uint32_t ms) = 0;
  virtual void resize(void* handle, uint32_t widthPx, uint32_t heightPx) = 0;
  virtual void setTextHidpi(void* handle, int32_t enabled) = 0;
  virtual void touch(void* handle, int32_t phase, double x, double y) = 0;
  virtual void mouseButton(void* handle, int32_t button, int32_t phase, double x, double y) = 0;
  virtual void mouseWheel(void* handle, int32_t delta, double x, double y) = 0;
  // A key for the built-in screens, as zantho_ios_key takes it.
  virtual void key(void* handle, int32_t key) = 0;
};

// Seconds between refreshes as whole milliseconds: 0 for none or less, at most 200,
// halves rounded away from zero.
uint32_t elapsedMilliseconds(double seconds);
// A length in points as whole pixels at a scale, halves away from zero, at least 1.
uint32_t pixelsFor(double points, double scale);

class ZanthoPlayerViewController {
 public:
  ZanthoPlayerViewController(std::string gameRoot, std::string nls, bool textHidpiEnabled,
                             std::function<void()> onExit, PlayerEngine& engine);
  // Stops the refreshes and destroys the engine, which writes the game's global save.
  ~ZanthoPlayerViewController();
  ZanthoPlayerViewController(const ZanthoPlayerViewController&) = delete;
  ZanthoPlayerViewController& operator=(const ZanthoPlayerViewController&) = delete;

  // The view whose callbacks reach the engine.
  ZanthoMetalView& view() { return view_; }

  // The view's size in points and the screen's pixels per point.
  void viewDidLayoutSubviews(double widthPoints, double heightPoints, double scale);
  void viewDidAppear() { startDisplayLink(); }
  void viewWillDisappear() { stopDisplayLink(); }
  // One display refresh: its time stamp and the display's refresh interval, in seconds.
  void onDisplayLink(double timestamp, double duration);

  void setTextHidpiEnabled(bool enabled);
  // A key of the window's keyboard (zantho_ios_key's code), for the built-in screens.
  void keyPressed(int32_t key);

  bool hasEngine() const { return handle_ != nullptr; }
  // Why the engine did not start; empty while it has not failed.
  const std::string& startFailure() const { return startFailure_; }

 private:
  void createEngineIfNeeded(uint32_t widthPx, uint32_t heightPx, double scale);
  void startDisplayLink();
  void stopDisplayLink();
  void exitOnce();

  std::string gameRoot_;
  std::string nls_;
  std::function<void()> onExit_;
  bool textHidpiEnabled_;
  PlayerEngine& engine_;
  ZanthoMetalView view_;
  void* handle_ = nullptr;
  bool displayLink_ = false;
  std::optional<double> lastTimestamp_;
  uint32_t lastWidthPx_ = 0, lastHeightPx_ = 0;
  double lastScale_ = 0;
  // A failed start is tried once, and the player is asked to close once.
  bool createTried_ = false;
  bool exitRequested_ = false;
  std::string startFailure_;
};

}  // namespace zantho::launcher
