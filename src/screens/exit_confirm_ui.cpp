/*
 * Lays out and drives a modal yes/no quit panel on a virtual screen. exit_confirm_geometry is the
 * single layout source, shared by hit testing and drawing. Touch and key handlers change focus,
 * hover, press and choice and set dirty_. update redraws into the overlay only when dirty or when
 * the surface size changes, and take_choice hands the result back once.
 */
#include "screens/exit_confirm_ui.hpp"

#include <algorithm>

namespace zantho::screens {

ExitConfirmGeometry exit_confirm_geometry(uint32_t vw, uint32_t vh) {
  // Zero sizes become 1 so the arithmetic below never works on an empty screen.
  const int32_t w = int32_t(std::max(vw, 1u)), h = int32_t(std::max(vh, 1u));
  ExitConfirmGeometry g;
  // The clamps' upper bounds stay at or above the lower ones for every screen
  // of at least 312 x 152; below that the panel keeps its least size.
  g.pw = 3 * w < 1400 ? 280 : std::clamp(3 * w / 5, 280, std::max(w - 32, 280));
  g.ph = h < 360 ? 120 : std::clamp(h / 3, 120, std::max(h - 32, 120));
  g.px = (w - g.pw) / 2;
  g.py = (h - g.ph) / 2;
  g.button_top = g.py + g.ph - 44;
  // The two 96-wide buttons with a 20 gap span 212, which is centred in the panel.
  g.x0 = g.px + (g.pw - 212) / 2;
  return g;
}

void ExitConfirmUi::open() {
  open_ = true;
  focus_ = kNo;
  dirty_ = true;
  hover_ = kNone;
  pressed_ = kNone;
  choice_ = kNone;
}

// Returns the choice and resets it to kNone, so each choice is reported only once.
uint8_t ExitConfirmUi::take_choice() { return std::exchange(choice_, kNone); }

uint8_t ExitConfirmUi::hit_test_button(int32_t x, int32_t y, uint32_t vw, uint32_t vh) {
  const ExitConfirmGeometry g = exit_confirm_geometry(vw, vh);
  // Rows are 28 high from button_top. Yes covers x0 to x0+95 and No covers x0+116 to x0+211; the
  // gap between them hits nothing.
  if (y < g.button_top || y >= g.button_top + 28) return kNone;
  if (x >= g.x0 && x < g.x0 + 96) return kYes;
  if (x >= g.x0 + 116 && x < g.x0 + 212) return kNo;
  return kNone;
}

bool ExitConfirmUi::handle_touch(int32_t phase, double x, double y, uint32_t ww, uint32_t wh, uint32_t vw,
                                 uint32_t vh) {
  if (!open_) return false;
  const auto point = map_window_to_virtual(ww, wh, vw, vh, x, y);
  // A point that does not map clears hover. Phase 1 keeps the press so the pointer can come back
  // over the button; other phases drop it.
  if (!point) {
    hover_ = kNone;
    if (phase != 1) pressed_ = kNone;
  } else {
    const uint8_t b = hit_test_button(point->x, point->y, vw, vh);
    switch (phase) {
      case 0:
        pressed_ = hover_ = b;
        if (b != kNone) focus_ = b;
        break;
      case 1: hover_ = b; break;
      case 2: {
        hover_ = b;
        const uint8_t was = std::exchange(pressed_, kNone);
        // A choice is made only when release lands on the same button that the press began on.
        if (b != kNone && b == was) {
          focus_ = choice_ = b;
          open_ = false;
          hover_ = kNone;
        }
        break;
      }
      case 3: hover_ = pressed_ = kNone; break;
      default: break;
    }
  }
  dirty_ = true;
  // Every touch is consumed while the panel is open.
  return true;
}

bool ExitConfirmUi::handle_key(ScreenKey key) {
  if (!open_) return false;
  switch (key) {
    case ScreenKey::Enter:
    case ScreenKey::Escape:
      // Enter takes the focused button and Escape always means No. Other keys are still consumed
      // and mark the panel dirty.
      choice_ = key == ScreenKey::Enter ? focus_ : kNo;
      open_ = false;
      hover_ = pressed_ = kNone;
      break;
    case ScreenKey::Left:
    case ScreenKey::Up: focus_ = kYes; break;
    case ScreenKey::Right:
    case ScreenKey::Down: focus_ = kNo; break;
  }
  dirty_ = true;
  return true;
}

std::vector<uint8_t> ExitConfirmUi::draw(uint32_t vw, uint32_t vh, uint32_t sw, uint32_t sh) const {
  Canvas c(sw, sh, vw, vh);
  const ExitConfirmGeometry g = exit_confirm_geometry(vw, vh);
  const Font* font = font_ ? &*font_ : nullptr;
  // The whole fitted area is dimmed before the panel is drawn on top.
  c.fill(c.fitted_area(), {0, 0, 0, 160});
  c.fill(VRect{g.px, g.py, g.pw, g.ph}, {238, 238, 238, 246});
  c.border(VRect{g.px, g.py, g.pw, g.ph}, {24, 24, 24, 255});
  c.fill(VRect{g.px + 1, g.py + 1, g.pw - 2, 28}, {72, 88, 128, 255});
  c.draw_text_left(font, "EXIT", 16, VRect{g.px + 10, g.py + 4, g.pw - 20, 20}, {255, 255, 255, 255});
  c.draw_text_left(font, "Are you sure you want to quit?", 16, VRect{g.px + 16, g.py + 40, g.pw - 32, 24},
                   {0, 0, 0, 255});
  c.draw_text_left(font, "Enter: confirm  Esc: cancel", 12, VRect{g.px + 16, g.py + 68, g.pw - 32, 18},
                   {48, 48, 48, 255});
  for (uint8_t i : {kYes, kNo}) {
    const int32_t x = g.x0 + (i == kYes ? 0 : 116);
    // Focus colour takes precedence over hover.
    const Rgba fill = focus_ == i   ? Rgba{132, 164, 224, 255}
                      : hover_ == i ? Rgba{224, 232, 244, 255}
                                    : Rgba{248, 248, 248, 255};
    c.fill(VRect{x, g.button_top, 96, 28}, fill);
    c.border(VRect{x, g.button_top, 96, 28}, {24, 24, 24, 255});
    c.draw_text_centered(font, i == kYes ? "YES" : "NO", 13, VRect{x + 6, g.py + g.ph - 41, 84, 22}, {0, 0, 0, 255});
  }
  return c.take_pixels();
}

Status ExitConfirmUi::update(render::RenderDevice& device, uint32_t vw, uint32_t vh, uint32_t sw, uint32_t sh) {
  if (!open_) return ok_status();
  // Zero sizes become 1 before comparing, so they never count as a new size.
  sw = std::max(sw, 1u), sh = std::max(sh, 1u);
  if (sw != last_width_ || sh != last_height_) {
    last_width_ = sw, last_height_ = sh;
    dirty_ = true;
  }
  if (!dirty_) return ok_status();
  const std::vector<uint8_t> pixels = draw(vw, vh, sw, sh);
  ZANTHO_CHECK(overlay_.upload(device, pixels, sw, sh));
  // Cleared only after the upload, so a failed upload keeps the panel dirty.
  dirty_ = false;
  return ok_status();
}

}  // namespace zantho::screens
