// The older dialect's built-in save/load list: 8 pages of 25 slots (slots
// 0..199) with each slot's title, scene and time, a selection, a key hint and
// an ESC button. Enter, or a tap on the row already selected, chooses the
// selected slot; Esc or the ESC button cancels; the arrows and the page tabs
// move the selection. The host carries out the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "saves/save_manager.hpp"
#include "screens/screen_canvas.hpp"
#include "screens/screen_keys.hpp"
#include "screens/screen_overlay.hpp"

namespace zantho::screens {

struct SaveListGeometry {
  int32_t rh = 0;  // row height; rows start at y 100
  int32_t tw = 0;  // tab width
  int32_t c1 = 0;  // title column width
  int32_t c2 = 0;  // scene column width
};
SaveListGeometry save_list_geometry(uint32_t virtual_width, uint32_t virtual_height);

class LegacySaveLoadUi {
 public:
  static constexpr uint8_t kLoad = 0;
  static constexpr uint8_t kSave = 1;
  static constexpr uint32_t kPages = 8;
  static constexpr uint32_t kRows = 25;

  explicit LegacySaveLoadUi(std::optional<Font> font) : font_(std::move(font)) {}

  // Opens in a mode on the page of the current slot (0..199; else the first row).
  void open(uint8_t mode, int32_t current_slot);
  void close();
  bool is_open() const { return open_; }
  uint8_t mode() const { return mode_; }
  uint32_t page() const { return page_; }
  uint32_t selected_row() const { return selected_; }
  uint32_t selected_slot() const { return page_ * kRows + selected_; }
  std::optional<uint32_t> hover_row() const { return hover_; }
  bool esc_hovered() const { return esc_hovered_; }
  bool dirty() const { return dirty_; }
  // The slot the player chose to save into or load from, taken once.
  std::optional<uint32_t> take_choice() { return std::exchange(choice_, std::nullopt); }

  // Phases 0 began, 1 moved, 2 ended, 3 cancelled; the point in window pixels.
  // True when open (the touch is consumed).
  bool handle_touch(int32_t phase, uint32_t window_width, uint32_t window_height, uint32_t virtual_width,
                    uint32_t virtual_height, double x, double y, const SaveManager& save);
  bool handle_key(ScreenKey key, const SaveManager& save);

  std::vector<uint8_t> draw(const SaveManager& save, uint32_t virtual_width, uint32_t virtual_height,
                            uint32_t surface_width, uint32_t surface_height) const;
  Status update(render::RenderDevice& device, const SaveManager& save, uint32_t virtual_width,
                uint32_t virtual_height, uint32_t surface_width, uint32_t surface_height);
  std::optional<render::SurfaceOverlay> overlay() const { return open_ ? overlay_.overlay() : std::nullopt; }

 private:
  // Chooses the selected slot when the mode allows it (a load needs a save there).
  void confirm(const SaveManager& save);
  void select_slot(uint32_t slot);

  std::optional<Font> font_;
  ScreenOverlay overlay_;
  std::optional<uint32_t> hover_;
  uint32_t page_ = 0;
  uint32_t selected_ = 0;
  uint32_t last_width_ = 1;
  uint32_t last_height_ = 1;
  bool open_ = false;
  bool esc_hovered_ = false;
  bool dirty_ = false;
  uint8_t mode_ = kLoad;
  // A touch that began on the row already selected: ending on it chooses.
  std::optional<uint32_t> pressed_selected_;
  std::optional<uint32_t> choice_;
  bool drawn_prepared_ = false;
};

}  // namespace zantho::screens
