// The quit confirmation: a panel with YES and NO over the game. The host opens
// it on the script's quit request and takes the player's choice after each
// touch or key; while it is open the VM is paused and it takes the input.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "screens/screen_canvas.hpp"
#include "screens/screen_keys.hpp"
#include "screens/screen_overlay.hpp"

namespace zantho::screens {

// Panel and button places in virtual pixels for a virtual W x H (each at least 1).
struct ExitConfirmGeometry {
  int32_t pw = 0, ph = 0, px = 0, py = 0;
  int32_t button_top = 0;  // buttons are 28 high
  int32_t x0 = 0;          // YES spans [x0, x0 + 96), NO [x0 + 116, x0 + 212)
};
ExitConfirmGeometry exit_confirm_geometry(uint32_t virtual_width, uint32_t virtual_height);

class ExitConfirmUi {
 public:
  static constexpr uint8_t kYes = 0;
  static constexpr uint8_t kNo = 1;
  static constexpr uint8_t kNone = 2;

  explicit ExitConfirmUi(std::optional<Font> font) : font_(std::move(font)) {}

  void open();
  bool is_open() const { return open_; }
  uint8_t focus() const { return focus_; }
  uint8_t hover() const { return hover_; }
  uint8_t pressed() const { return pressed_; }
  bool dirty() const { return dirty_; }
  // The player's decision (kYes, kNo or kNone), reset to kNone.
  uint8_t take_choice();

  static uint8_t hit_test_button(int32_t x, int32_t y, uint32_t virtual_width, uint32_t virtual_height);
  // Phases 0 began, 1 moved, 2 ended, 3 cancelled; the point in window pixels.
  // True when open (the touch is consumed).
  bool handle_touch(int32_t phase, double x, double y, uint32_t window_width, uint32_t window_height,
                    uint32_t virtual_width, uint32_t virtual_height);
  // Enter chooses the focused button, Esc chooses NO, the arrows move the focus.
  bool handle_key(ScreenKey key);

  // The picture of the open screen for a surface size.
  std::vector<uint8_t> draw(uint32_t virtual_width, uint32_t virtual_height, uint32_t surface_width,
                            uint32_t surface_height) const;
  // Redraws and uploads when open and dirty or the surface size changed.
  Status update(render::RenderDevice& device, uint32_t virtual_width, uint32_t virtual_height,
                uint32_t surface_width, uint32_t surface_height);
  std::optional<render::SurfaceOverlay> overlay() const { return open_ ? overlay_.overlay() : std::nullopt; }

 private:
  std::optional<Font> font_;
  ScreenOverlay overlay_;
  uint32_t last_width_ = 1;
  uint32_t last_height_ = 1;
  bool open_ = false;
  uint8_t focus_ = kNo;
  bool dirty_ = false;
  uint8_t hover_ = kNone;
  uint8_t pressed_ = kNone;
  uint8_t choice_ = kNone;
};

}  // namespace zantho::screens
