#include "visual/motions/rotation_move.hpp"

#include <fmt/format.h>

namespace zantho {

std::string RotationMotion::dump_line() const {
  return fmt::format("  [rot] prim={} src={} dst={} elapsed={} dur={} type={} rev={}\n", prim_id, src, dst, elapsed,
                     duration, move_motion_type_name(motion_type), reverse);
}

void RotationMotionContainer::push_motion(uint32_t prim_id, int16_t src, int16_t dst, int32_t duration, uint8_t type,
                                          bool reverse) {
  RotationMotion* m = take_slot(prim_id);
  if (!m) return;
  m->src = src;
  m->dst = dst;
  m->duration = duration;
  m->motion_type = type;
  m->reverse = reverse;
}

}  // namespace zantho
