// Scale motions: a primitive's two scale factors (1000 = 100 %) eased.
#pragma once

#include "visual/motions/eased_field_motion.hpp"

namespace zantho {

using ScaleMotion = EasedPairMotion<int16_t, 1000, &Prim::factor_x, &Prim::factor_y>;
template <>
std::string ScaleMotion::dump_line() const;

// Slots start with every factor at 1000, so an unused slot holds unscaled values.
class ScaleMotionContainer : public EasedPairMotionContainer<int16_t, 1000, &Prim::factor_x, &Prim::factor_y> {
 public:
  // An ended motion writes its destination factors and frees its slot.
  void exec_scale_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
