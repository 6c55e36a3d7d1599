// The two screen-transition records the renderer reads: the main dissolve
// (colour fades and mask dissolves started by scripts) and the load fade.
#pragma once

#include <cstdint>
#include <string_view>

#include "pictures/graph_buff.hpp"
#include "visual/prim.hpp"

namespace zantho {

enum class DissolveType : uint8_t {
  None = 0,
  Static = 1,
  ColoredFadeIn = 2,
  ColoredFadeOut = 3,
  MaskFadeIn = 4,
  MaskFadeInOut = 5,
  MaskFadeOut = 6,
};

inline bool dissolve_is_fading(DissolveType t) { return static_cast<uint8_t>(t) >= 2; }
std::string_view dissolve_type_name(DissolveType t);

// Stored forms; the mask is kept as picture slot 0.
struct Dissolve1SnapshotV1 {
  uint8_t dissolve_type = 0;
  uint32_t color_id = 0;
  uint32_t dur_ms = 0;
  uint32_t elapsed_ms = 0;
  float alpha = 0;
  PrimSnapshotV1 prim;
  GraphBuffSnapshotV1 mask;
  bool operator==(const Dissolve1SnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(dissolve_type, color_id, dur_ms, elapsed_ms, alpha, prim, mask)
};

struct Dissolve2SnapshotV1 {
  uint8_t mode = 0;
  uint32_t color_id = 0;
  uint32_t dur_ms = 1;
  uint32_t elapsed_ms = 0;
  float alpha = 0;
  bool fade_back = false;
  bool operator==(const Dissolve2SnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(mode, color_id, dur_ms, elapsed_ms, alpha, fade_back)

  // Starts the fade around a load: to colour 1 over 600 ms and back.
  void start_load_fade();
  void tick(uint32_t delta_ms);
  bool transitioning() const { return mode == 2 || mode == 3; }
  Dissolve2SnapshotV1 capture_snapshot_v1() const;
  void apply_snapshot_v1(const Dissolve2SnapshotV1& s);
};

// The delta of a skipping frame: completes a running fade at once.
inline constexpr uint32_t kDissolveSkipDelta = 0xFFFFFFFFu;

struct MainDissolve {
  DissolveType dissolve_type = DissolveType::None;
  uint32_t color_id = 0;
  uint32_t dur_ms = 0;
  uint32_t elapsed_ms = 0;
  float alpha = 0;  // cover opacity; for the mask types the progress
  Prim prim;
  GraphBuff mask;
  uint32_t serial = 0;

  // One frame; a fade-out ends covered (Static), every other fade ends None.
  void tick(uint32_t delta_ms);
  // The mask is captured separately (it is a picture slot).
  Dissolve1SnapshotV1 capture_snapshot_v1() const;
};

struct SecondDissolve {
  uint8_t mode = 0;
  uint32_t color_id = 0;
  uint32_t dur_ms = 1;
  uint32_t elapsed_ms = 0;
  float alpha = 0;
  bool fade_back = false;

  // Starts the fade around a load: to colour 1 over 600 ms and back.
  void start_load_fade();
  void tick(uint32_t delta_ms);
  bool transitioning() const { return mode == 2 || mode == 3; }
  Dissolve2SnapshotV1 capture_snapshot_v1() const;
  void apply_snapshot_v1(const Dissolve2SnapshotV1& s);
};

}  // namespace zantho
