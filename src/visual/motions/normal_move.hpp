// Position motions: a primitive's x and y eased from a source to a destination.
#pragma once

#include "visual/motions/eased_field_motion.hpp"

namespace zantho {

// Scripts give positions as 32-bit values; the primitive keeps their low 16 bits.
using MoveMotion = EasedPairMotion<int32_t, 0, &Prim::x, &Prim::y>;
template <>
std::string MoveMotion::dump_line() const;

class MoveMotionContainer : public EasedPairMotionContainer<int32_t, 0, &Prim::x, &Prim::y> {
 public:
  void exec_move_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
