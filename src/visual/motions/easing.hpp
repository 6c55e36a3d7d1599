// What the eased motions share: the five integer easing curves and the rule
// that decides whether a primitive's motion advances this frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "visual/prim.hpp"

namespace zantho {

enum class MoveMotionType : uint8_t { None = 0, Linear = 1, Accelerate = 2, Decelerate = 3, Rebound = 4, Bounce = 5 };
using ScaleMotionType = MoveMotionType;
using ZMotionType = MoveMotionType;

std::string_view move_motion_type_name(uint8_t type);

// The value at `elapsed` of a motion from `src` to `dst` lasting `duration`
// (integer arithmetic, divisions truncating toward zero). Types above 5 ease as
// Bounce. A duration below 1 or an elapsed time past it gives the destination.
int64_t ease_value(uint8_t type, int64_t src, int64_t dst, int32_t elapsed, int32_t duration);

// Whether the motion of primitive `prim_id` advances: in normal mode unless the
// primitive or an ancestor is paused; in custom-root mode only below the custom
// root. Ids outside the table never advance. Walks are bounded.
bool motion_selected(const PrimManager& prims, uint32_t prim_id, bool custom_root_mode);

// motion_selected for the motions of one tick. Past the primitive's own pause
// flag the answer depends only on its parent, and a tick changes no parent or
// pause flag, so the answer for the last parent seen is kept: motions of
// siblings, stored side by side, walk the tree once.
class MotionSelector {
 public:
  MotionSelector(const PrimManager& prims, bool custom_root_mode) : prims_(prims), custom_root_mode_(custom_root_mode) {}
  bool operator()(uint32_t prim_id);

 private:
  bool from_parent(int16_t parent) const;

  const PrimManager& prims_;
  bool custom_root_mode_;
  int32_t last_parent_ = INT32_MIN;  // none yet
  bool last_answer_ = false;
};

// The motion's primitive, when the id names one (the low 16 bits 0xFFFF never do).
inline bool motion_prim_id(uint32_t prim_id, int16_t& out) {
  if ((prim_id & 0xFFFF) == 0xFFFF || prim_id >= static_cast<uint32_t>(kPrimCount)) return false;
  out = static_cast<int16_t>(prim_id);
  return true;
}

}  // namespace zantho
