#include "visual/motions/s2_move.hpp"

#include <fmt/format.h>

namespace zantho {

std::string ScaleMotion::dump_line() const {
  return fmt::format("  [scale] prim={} src={}:{} dst={}:{} elapsed={} dur={} type={} rev={}\n", prim_id, src_x, src_y,
                     dst_x, dst_y, elapsed, duration, move_motion_type_name(motion_type), reverse);
}

void ScaleMotionContainer::push_motion(uint32_t prim_id, int16_t src_x, int16_t src_y, int16_t dst_x, int16_t dst_y,
                                       int32_t duration, uint8_t type, bool reverse) {
  ScaleMotion* m = take_slot(prim_id);
  if (!m) return;
  m->src_x = src_x;
  m->src_y = src_y;
  m->dst_x = dst_x;
  m->dst_y = dst_y;
  m->duration = duration;
  m->motion_type = type;
  m->reverse = reverse;
}

}  // namespace zantho
