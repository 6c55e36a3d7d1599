/*
 * Formats one rotation motion as a debug_dump line: primitive, values, timing, easing name and
 * reverse flag.
 */
#include "visual/motions/rotation_move.hpp"

#include <fmt/format.h>

namespace zantho {

template <>
std::string RotationMotion::dump_line() const {
  return fmt::format("  [rot] prim={} src={} dst={} elapsed={} dur={} type={} rev={}\n", prim_id, src, dst, elapsed,
                     duration, move_motion_type_name(motion_type), reverse);
}

}  // namespace zantho
