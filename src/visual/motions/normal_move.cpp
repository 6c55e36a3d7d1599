#include "visual/motions/normal_move.hpp"

#include <fmt/format.h>

namespace zantho {

std::string MoveMotion::dump_line() const {
  return fmt::format("Motion ID: {}, Prim ID: {}, Src: ({}, {}), Dst: ({}, {}), Elapsed: {}, Duration: {}, Type: {}, "
                     "Reverse: {}\n",
                     id, prim_id, src_x, src_y, dst_x, dst_y, elapsed, duration, move_motion_type_name(motion_type),
                     reverse);
}

void MoveMotionContainer::push_motion(uint32_t prim_id, int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y,
                                      int32_t duration, uint8_t type, bool reverse) {
  MoveMotion* m = take_slot(prim_id);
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
