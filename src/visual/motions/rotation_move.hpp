// Rotation motions: a primitive's rotation (tenths of a degree) eased.
#pragma once

#include "visual/motions/eased_field_motion.hpp"

namespace zantho {

using RotationMotion = EasedFieldMotion<&Prim::rotation>;
template <>
std::string RotationMotion::dump_line() const;

class RotationMotionContainer : public EasedFieldMotionContainer<&Prim::rotation> {
 public:
  void exec_rotation_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
