/*
 * Formats one depth motion as a single debug line, with its motion type printed by name rather
 * than as a number.
 */
#include "visual/motions/z_move.hpp"

#include <fmt/format.h>

namespace zantho {

template <>
std::string ZMotion::dump_line() const {
  return fmt::format("ZMotion id={} prim_id={} src_z={} dst_z={} elapsed={} duration={} type={} reverse={}\n", id,
                     prim_id, src, dst, elapsed, duration, move_motion_type_name(motion_type), reverse);
}

}  // namespace zantho
