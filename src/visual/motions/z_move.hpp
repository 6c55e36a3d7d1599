// Depth motions: a primitive's z eased.
#pragma once

#include "visual/motions/eased_field_motion.hpp"

namespace zantho {

using ZMotion = EasedFieldMotion<&Prim::z>;
// The specialization is declared here so that every file using ZMotion sees it before any use; the
// language requires this, or an implicit instantiation of the generic version would be used.
template <>
std::string ZMotion::dump_line() const;

class ZMotionContainer : public EasedFieldMotionContainer<&Prim::z> {
 public:
  // Runs one frame of the inherited eased motions over the z field of each primitive they target.
  void exec_z_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
