// The two screen-transition records the renderer reads: the main dissolve
// (colour fades and mask dissolves started by scripts) and the load fade.
#pragma once

#include <cstdint>

#include "subsystem/resources/graph_buff.hpp"
#include "subsystem/resources/prim.hpp"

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

struct MainDissolve {
  DissolveType dissolve_type = DissolveType::None;
  uint32_t color_id = 0;
  uint32_t dur_ms = 0;
  uint32_t elapsed_ms = 0;
  float alpha = 0;  // cover opacity; for the mask types the progress
  Prim prim;
  GraphBuff mask;
  uint32_t serial = 0;
};

struct SecondDissolve {
  uint8_t mode = 0;
  uint32_t color_id = 0;
  uint32_t dur_ms = 1;
  uint32_t elapsed_ms = 0;
  float alpha = 0;
  bool fade_back = false;
};

}  // namespace zantho
