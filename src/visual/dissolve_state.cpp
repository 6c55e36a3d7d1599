/*
 * Advances and stores the two screen transitions. While a fade runs, each tick adds the frame
 * delta to elapsed_ms and turns elapsed over duration into a progress from 0 to 1. Alpha is
 * derived from that progress, and the state settles to its resting value once the duration is
 * reached. The load fade is a small state machine: mode 3 fades to cover, mode 2 fades back, mode
 * 1 holds full cover and mode 0 holds none. Snapshots copy these fields out and back in.
 */
#include "visual/dissolve_state.hpp"

#include <algorithm>

namespace zantho {

std::string_view dissolve_type_name(DissolveType t) {
  switch (t) {
    case DissolveType::None: return "None";
    case DissolveType::Static: return "Static";
    case DissolveType::ColoredFadeIn: return "ColoredFadeIn";
    case DissolveType::ColoredFadeOut: return "ColoredFadeOut";
    case DissolveType::MaskFadeIn: return "MaskFadeIn";
    case DissolveType::MaskFadeInOut: return "MaskFadeInOut";
    case DissolveType::MaskFadeOut: return "MaskFadeOut";
  }
  return "None";
}

namespace {

// Clamps at UINT32_MAX, so a huge delta such as kDissolveSkipDelta ends the fade instead of
// wrapping elapsed_ms back toward 0.
uint32_t saturating_add(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

}  // namespace

void MainDissolve::tick(uint32_t delta_ms) {
  if (dissolve_type == DissolveType::None) {
    alpha = 0;
    return;
  }
  if (dissolve_type == DissolveType::Static) {
    alpha = 1;
    return;
  }
  elapsed_ms = saturating_add(elapsed_ms, delta_ms);
  // A zero duration is treated as 1 ms, which avoids dividing by zero and finishes the fade on the
  // first tick.
  const uint32_t d = std::max<uint32_t>(dur_ms, 1);
  const float x = std::min(static_cast<float>(elapsed_ms) / static_cast<float>(d), 1.0f);
  const bool rising = dissolve_type == DissolveType::ColoredFadeOut || dissolve_type == DissolveType::MaskFadeOut;
  // Example: a 500 ms fade-in at 250 ms elapsed gives x = 0.5 and alpha 0.5; the fade-out types
  // rise instead of falling.
  alpha = rising ? x : 1.0f - x;
  if (elapsed_ms >= d) {
    if (dissolve_type == DissolveType::ColoredFadeOut) {
      dissolve_type = DissolveType::Static;
      alpha = 1;
    } else {
      dissolve_type = DissolveType::None;
      alpha = 0;
    }
  }
}

Dissolve1SnapshotV1 MainDissolve::capture_snapshot_v1() const {
  Dissolve1SnapshotV1 s;
  s.dissolve_type = static_cast<uint8_t>(dissolve_type);
  s.color_id = color_id;
  s.dur_ms = dur_ms;
  s.elapsed_ms = elapsed_ms;
  s.alpha = alpha;
  s.prim = prim.capture_snapshot_v1();
  s.mask = mask.capture_snapshot_with_id(0);
  return s;
}

void SecondDissolve::start_load_fade() {
  mode = 3;
  fade_back = true;
  color_id = 1;
  dur_ms = 600;
  elapsed_ms = 0;
  alpha = 0;
}

void SecondDissolve::tick(uint32_t delta_ms) {
  switch (mode) {
    case 1:
      alpha = 1;
      fade_back = false;
      return;
    case 0:
      alpha = 0;
      fade_back = false;
      return;
    case 2:
    case 3: {
      // The skip delta jumps straight to the full duration.
      elapsed_ms = delta_ms == kDissolveSkipDelta ? dur_ms : saturating_add(elapsed_ms, delta_ms);
      const uint32_t d = std::max<uint32_t>(dur_ms, 1);
      const float x = std::min(static_cast<float>(elapsed_ms) / static_cast<float>(d), 1.0f);
      const bool done = elapsed_ms >= d;
      if (mode == 2) {
        alpha = 1 - x;
        if (done) {
          mode = 0;
          fade_back = false;
          alpha = 0;
        }
      } else {
        alpha = x;
        // With fade_back set, reaching full cover restarts the clock in mode 2 at alpha 1, so the
        // screen fades back over the same duration.
        if (done && fade_back) {
          mode = 2;
          fade_back = false;
          elapsed_ms = 0;
          alpha = 1;
        } else if (done) {
          mode = 1;
          alpha = 1;
        }
      }
      return;
    }
    default:
      // Any mode outside 0..3 is reset to clear.
      mode = 0;
      fade_back = false;
      alpha = 0;
  }
}

Dissolve2SnapshotV1 SecondDissolve::capture_snapshot_v1() const {
  return Dissolve2SnapshotV1{mode, color_id, dur_ms, elapsed_ms, alpha, fade_back};
}

void SecondDissolve::apply_snapshot_v1(const Dissolve2SnapshotV1& s) {
  mode = s.mode;
  fade_back = s.fade_back;
  color_id = s.color_id;
  elapsed_ms = s.elapsed_ms;
  alpha = s.alpha;
  // The duration is kept at 1 or more even when the stored value is 0.
  dur_ms = std::max<uint32_t>(s.dur_ms, 1);
}

}  // namespace zantho
