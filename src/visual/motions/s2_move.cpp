/*
 * Formats one scale motion as a debug_dump line, writing factor pairs as x:y with timing and
 * easing.
 */
#include "visual/motions/s2_move.hpp"

#include <fmt/format.h>

namespace zantho {

template <>
std::string ScaleMotion::dump_line() const {
  return fmt::format("  [scale] prim={} src={}:{} dst={}:{} elapsed={} dur={} type={} rev={}\n", prim_id, src_x, src_y,
                     dst_x, dst_y, elapsed, duration, move_motion_type_name(motion_type), reverse);
}

}  // namespace zantho
