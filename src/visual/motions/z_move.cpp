#include "visual/motions/z_move.hpp"

#include <fmt/format.h>

namespace zantho {

std::string ZMotion::dump_line() const {
  return fmt::format("ZMotion id={} prim_id={} src_z={} dst_z={} elapsed={} duration={} type={} reverse={}\n", id,
                     prim_id, src_z, dst_z, elapsed, duration, move_motion_type_name(motion_type), reverse);
}

void ZMotionContainer::push_motion(uint32_t prim_id, int16_t src_z, int16_t dst_z, int32_t duration, uint8_t type,
                                   bool reverse) {
  ZMotion* m = take_slot(prim_id);
  if (!m) return;
  m->src_z = src_z;
  m->dst_z = dst_z;
  m->duration = duration;
  m->motion_type = type;
  m->reverse = reverse;
}

}  // namespace zantho
