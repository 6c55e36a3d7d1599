/*
 * Runs the save/load list while it is open and draws it as a picture the size of the surface. The
 * touch and key handlers change the page, the selected row, the hover state and a pending press,
 * and mark the list dirty. confirm stores the chosen slot and closes the list; the host collects
 * that slot with take_choice. update redraws through draw and uploads the picture to the
 * ScreenOverlay. hit_test and draw both take their sizes from save_list_geometry, so the tap areas
 * match what is drawn.
 */
#include "screens/legacy_save_load_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace zantho::screens {
namespace {

constexpr Rgba kBlack{0, 0, 0, 255};

// The characters from '\t' to '\r' are tab, newline, vertical tab, form feed and carriage return.
// An empty string counts as blank, because all_of is true on an empty range, so an empty title
// shows as <EMPTY>.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The time cell is only drawn when every field is in range. The day is accepted up to 31 in any
// month; anything outside these ranges leaves the cell blank.
bool shows_time(const SaveTime& t) {
  return t.year >= 2000 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
         t.hour <= 23 && t.minute <= 59;
}

// The row band starts at y 100 and the tab band is y 52 to 73, so a point can never be in both.
// The ESC test is made separately.
struct ListHit {
  std::optional<uint32_t> row;
  std::optional<uint32_t> tab;
  bool esc = false;
};

// Example for 640x480: rh is 12 and tw is 72. The point (100, 130) gives row (130-100)/12 = 2. The
// point (200, 60) gives tab 168/72 = 2 and is inside, since 200 < 32+144+70. The 2-pixel gap after
// each tab hits nothing, which matches the tabs drawn tw-2 wide.
ListHit hit_test(int32_t x, int32_t y, uint32_t vw, uint32_t vh) {
  const int32_t w = int32_t(std::max(vw, 1u)), h = int32_t(std::max(vh, 1u));
  const SaveListGeometry g = save_list_geometry(vw, vh);
  ListHit hit;
  if (x >= 32 && x < w - 32 && y >= 100 && y < 100 + 25 * g.rh) {
    const int32_t row = (y - 100) / g.rh;
    if (row < 25) hit.row = uint32_t(row);
  }
  // This is the same rectangle that draw gives the ESC button.
  hit.esc = x >= w - 94 && x < w - 34 && y >= h - 48 && y < h - 26;
  if (y >= 52 && y < 74 && x >= 32) {
    const int32_t tab = (x - 32) / g.tw;
    // A point right of the last tab gives an index of 8 or more and hits no tab.
    if (tab < 8 && x < 32 + tab * g.tw + g.tw - 2) hit.tab = uint32_t(tab);
  }
  return hit;
}

}  // namespace

// The rows share the height left over after 160 reserved pixels, at least 12 each. The 8 tabs
// share the width inside the 32-pixel margins, at least 48 each. The title and scene columns take
// 42% and 28% of the list width, truncated, and the time column takes the rest. For 640x480 this
// gives rh 12, tw 72, c1 241 (576*0.42 = 241.92) and c2 161.
SaveListGeometry save_list_geometry(uint32_t vw, uint32_t vh) {
  const int32_t w = int32_t(std::max(vw, 1u)), h = int32_t(std::max(vh, 1u));
  SaveListGeometry g;
  g.rh = std::max((h - 160) / 25, 12);
  g.tw = std::max((w - 64) / 8, 48);
  g.c1 = static_cast<int32_t>(std::trunc(float(w - 64) * 0.42f));
  g.c2 = static_cast<int32_t>(std::trunc(float(w - 64) * 0.28f));
  return g;
}

// Clearing choice_ means take_choice only returns a slot chosen after this open. Example: a
// current slot of 57 opens page 2 with row 7 selected, and -1 or 200 opens slot 0.
void LegacySaveLoadUi::open(uint8_t mode, int32_t current_slot) {
  mode_ = mode;
  open_ = true;
  esc_hovered_ = false;
  hover_.reset();
  pressed_selected_.reset();
  choice_.reset();
  select_slot(current_slot >= 0 && current_slot < int32_t(kPages * kRows) ? uint32_t(current_slot) : 0);
  dirty_ = true;
}

// The choice, page, selection and mode are kept, so the host can still take the choice after the
// list has closed.
void LegacySaveLoadUi::close() {
  open_ = false;
  esc_hovered_ = false;
  hover_.reset();
  pressed_selected_.reset();
}

// The callers keep the slot within 0..199, which keeps page_ below kPages.
void LegacySaveLoadUi::select_slot(uint32_t slot) {
  page_ = slot / kRows;
  selected_ = slot % kRows;
  dirty_ = true;
}

// In save mode any slot can be chosen, including an empty one.
void LegacySaveLoadUi::confirm(const SaveManager& save) {
  const uint32_t slot = selected_slot();
  // Nothing to load from an empty slot: the list stays open.
  if (mode_ == kLoad && !save.test_save_slot(slot)) return;
  choice_ = slot;
  close();
}

// Choosing takes two taps. The first tap selects a row. A touch that begins on the row that is
// already selected and ends on the same slot confirms it. A move (phase 1) only updates the hover
// state, and a cancel never confirms.
bool LegacySaveLoadUi::handle_touch(int32_t phase, uint32_t ww, uint32_t wh, uint32_t vw, uint32_t vh, double x,
                                    double y, const SaveManager& save) {
  if (!open_) return false;
  const auto point = map_window_to_virtual(ww, wh, vw, vh, x, y);
  // A touch in the letterbox bars clears the hover state and is still consumed. A move keeps the
  // pending press, so a finger can slide back onto the row.
  if (!point) {
    hover_.reset();
    esc_hovered_ = false;
    if (phase != 1) pressed_selected_.reset();
    dirty_ = true;
    return true;
  }
  const ListHit hit = hit_test(point->x, point->y, vw, vh);
  // Hover changes only mark the list dirty when something actually changed.
  if (hit.row != hover_ || hit.esc != esc_hovered_) {
    hover_ = hit.row;
    esc_hovered_ = hit.esc;
    dirty_ = true;
  }
  switch (phase) {
    case 0:
      pressed_selected_.reset();
      if (hit.esc) {
        close();
      } else if (hit.row) {
        // This test must come before selected_ is reassigned. Testing after the assignment would
        // turn every first tap into a pending press.
        if (*hit.row == selected_) pressed_selected_ = selected_slot();
        selected_ = *hit.row;
        dirty_ = true;
      } else if (hit.tab) {
        // Switching the page keeps the row index, so the selection moves to the same row on the
        // new page.
        page_ = *hit.tab;
        dirty_ = true;
      }
      break;
    case 2:
    case 3: {
      // The pending press is cleared on both end and cancel, so a later end can never reuse it.
      const auto pressed = std::exchange(pressed_selected_, std::nullopt);
      if (hit.esc) {
        close();
      } else if (phase == 2 && pressed && hit.row && page_ * kRows + *hit.row == *pressed) {
        confirm(save);
      }
      break;
    }
    default: break;
  }
  return true;
}

// Up and Down step through all 200 slots across page borders and stop at 0 and 199; for example,
// slot 75 Up gives 74. Left and Right jump 25 slots and stay put when that would leave the range;
// for example, slot 10 Left stays 10 and slot 74 Right gives 99. Every key is consumed and marks
// the list dirty while it is open.
bool LegacySaveLoadUi::handle_key(ScreenKey key, const SaveManager& save) {
  if (!open_) return false;
  const uint32_t slot = selected_slot(), last = kPages * kRows - 1;
  switch (key) {
    case ScreenKey::Enter: confirm(save); break;
    case ScreenKey::Escape: close(); break;
    case ScreenKey::Up: select_slot(slot == 0 ? 0 : slot - 1); break;
    case ScreenKey::Down: select_slot(std::min(slot + 1, last)); break;
    case ScreenKey::Left: select_slot(slot < kRows ? slot : slot - kRows); break;
    case ScreenKey::Right: select_slot(slot + kRows > last ? slot : slot + kRows); break;
  }
  dirty_ = true;
  return true;
}

// A fresh canvas is built on each call. It holds the dimmed fitted area, the panel, the title bar,
// the page tabs with the current page in white, the list with separators at c1 and c1+c2, the 25
// rows of the current page, the ESC button and the hint. Without a font, only the fills and
// borders appear.
std::vector<uint8_t> LegacySaveLoadUi::draw(const SaveManager& save, uint32_t vw, uint32_t vh, uint32_t sw,
                                            uint32_t sh) const {
  Canvas c(sw, sh, vw, vh);
  const int32_t w = int32_t(std::max(vw, 1u)), h = int32_t(std::max(vh, 1u));
  const SaveListGeometry g = save_list_geometry(vw, vh);
  const Font* font = font_ ? &*font_ : nullptr;
  c.fill(c.fitted_area(), {0, 0, 0, 160});
  c.fill(VRect{24, 18, w - 48, h - 36}, {238, 238, 238, 245});
  c.border(VRect{24, 18, w - 48, h - 36}, {24, 24, 24, 255});
  c.fill(VRect{25, 19, w - 50, 28}, {48, 72, 112, 255});
  c.draw_text_left(font, mode_ == kSave ? "SAVE" : "LOAD", 16, VRect{34, 22, w - 68, 20}, {255, 255, 255, 255});
  for (int32_t i = 0; i < int32_t(kPages); ++i) {
    const VRect tab{32 + i * g.tw, 52, g.tw - 2, 22};
    c.fill(tab, uint32_t(i) == page_ ? Rgba{255, 255, 255, 255} : Rgba{188, 196, 212, 255});
    c.border(tab, {24, 24, 24, 255});
    c.draw_text_centered(font, fmt::format("PAGE{}", i + 1), 12, VRect{34 + i * g.tw, 54, g.tw - 6, 18}, kBlack);
  }
  c.fill(VRect{32, 82, w - 64, h - 142}, {248, 248, 248, 255});
  c.border(VRect{32, 82, w - 64, h - 142}, {32, 32, 32, 255});
  c.fill(VRect{32 + g.c1, 82, 1, h - 142}, {96, 96, 96, 255});
  c.fill(VRect{32 + g.c1 + g.c2, 82, 1, h - 142}, {96, 96, 96, 255});
  c.fill(VRect{32, 82, w - 64, 18}, {216, 220, 228, 255});
  c.draw_text_left(font, "TITLE", 12, VRect{36, 83, g.c1 - 8, 16}, kBlack);
  c.draw_text_left(font, "SCENE", 12, VRect{36 + g.c1, 83, g.c2 - 8, 16}, kBlack);
  c.draw_text_left(font, "TIME", 12, VRect{36 + g.c1 + g.c2, 83, w - g.c1 - g.c2 - 72, 16}, kBlack);
  for (uint32_t i = 0; i < kRows; ++i) {
    const uint32_t slot = page_ * kRows + i;
    const int32_t y = 100 + int32_t(i) * g.rh;
    // The selected row wins over the hovered row, and the other rows alternate between two shades.
    const Rgba fill = i == selected_   ? Rgba{132, 164, 224, 255}
                      : hover_ == i    ? Rgba{224, 232, 244, 255}
                      : (i % 2 == 0) ? Rgba{248, 248, 248, 255}
                                       : Rgba{240, 240, 240, 255};
    c.fill(VRect{33, y, w - 66, g.rh}, fill);
    c.fill(VRect{32, y + g.rh - 1, w - 64, 1}, {220, 220, 220, 255});
    const VRect title{36, y + 1, g.c1 - 8, g.rh - 2};
    if (!save.test_save_slot(slot)) {
      // Slot numbers are shown 1-based and padded to three digits; for example, slot 0 shows as
      // "001. <EMPTY>".
      c.draw_text_left(font, fmt::format("{:03}. <EMPTY>", slot + 1), 11, title, {96, 96, 96, 255});
      continue;
    }
    const SaveItem* item = save.slot_item(slot);
    // A used slot with no item, or with a blank title, shows <EMPTY> in black. Without an item,
    // the scene and time cells are left out.
    const std::string name = item && !blank(item->title) ? item->title : std::string("<EMPTY>");
    c.draw_text_left(font, fmt::format("{:03}. {}", slot + 1, name), 11, title, kBlack);
    if (!item) continue;
    c.draw_text_left(font, item->scene_title, 11, VRect{36 + g.c1, y + 1, g.c2 - 8, g.rh - 2}, kBlack);
    if (shows_time(item->time)) {
      const SaveTime& t = item->time;
      c.draw_text_left(font, fmt::format("{:04}/{:02}/{:02} {:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute),
                       11, VRect{36 + g.c1 + g.c2, y + 1, w - g.c1 - g.c2 - 72, g.rh - 2}, kBlack);
    }
  }
  const VRect esc{w - 94, h - 48, 60, 22};
  c.fill(esc, esc_hovered_ ? Rgba{184, 196, 220, 255} : Rgba{216, 220, 228, 255});
  c.border(esc, {32, 32, 32, 255});
  c.draw_text_centered(font, "ESC", 12, VRect{w - 92, h - 46, 56, 18}, kBlack);
  // In save mode the hint waits until the prepared bytes are present.
  const char* hint = mode_ == kLoad             ? "Enter: load selected slot, Esc: cancel"
                     : !save.prepared_bytes ? "Preparing save data..."
                                              : "Enter: save to selected slot, Esc: cancel";
  // The hint box ends at w-102, which is left of the ESC button at w-94. It is clamped at 0 width
  // on very narrow screens.
  c.draw_text_left(font, hint, 12, VRect{34, h - 46, std::max(w - 136, 0), 18}, kBlack);
  return c.take_pixels();
}

// Nothing is done while the list is closed. The picture has the surface's size, so a change of
// size forces a redraw. Sizes of 0 count as 1, the same as in Canvas.
Status LegacySaveLoadUi::update(render::RenderDevice& device, const SaveManager& save, uint32_t vw, uint32_t vh,
                                uint32_t sw, uint32_t sh) {
  if (!open_) return ok_status();
  sw = std::max(sw, 1u), sh = std::max(sh, 1u);
  if (sw != last_width_ || sh != last_height_) {
    last_width_ = sw, last_height_ = sh;
    dirty_ = true;
  }
  // The footer follows the prepared bytes, which arrive while the list is open.
  const bool prepared = save.prepared_bytes.has_value();
  if (prepared != drawn_prepared_) dirty_ = true;
  if (!dirty_) return ok_status();
  const std::vector<uint8_t> pixels = draw(save, vw, vh, sw, sh);
  ZANTHO_CHECK(overlay_.upload(device, pixels, sw, sh));
  // These fields are only updated after the upload step.
  drawn_prepared_ = prepared;
  dirty_ = false;
  return ok_status();
}

}  // namespace zantho::screens
