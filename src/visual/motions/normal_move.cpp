/*
 * Formats one position motion as a debug_dump line: slot id, primitive, points, timing, easing
 * name and reverse flag.
 */
#include "visual/motions/normal_move.hpp"

#include <fmt/format.h>

namespace zantho {

template <>
std::string MoveMotion::dump_line() const {
  return fmt::format("Motion ID: {}, Prim ID: {}, Src: ({}, {}), Dst: ({}, {}), Elapsed: {}, Duration: {}, Type: {}, "
                     "Reverse: {}\n",
                     id, prim_id, src_x, src_y, dst_x, dst_y, elapsed, duration, move_motion_type_name(motion_type),
                     reverse);
}

}  // namespace zantho
