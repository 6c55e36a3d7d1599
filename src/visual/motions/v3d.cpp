/*
 * Eases one shared 3D vector x, y, z that belongs to no primitive. start begins a motion from the
 * current vector, and exec_v3d_update advances it each tick and marks 3D primitives changed. stop
 * jumps straight to the destination.
 */
#include "visual/motions/v3d.hpp"

#include <fmt/format.h>

#include "visual/motions/easing.hpp"

namespace zantho {

void V3dMotionContainer::start(int32_t to_x, int32_t to_y, int32_t to_z, int32_t duration_ms, uint8_t type,
                               bool reverse_flag) {
  // A motion still under way first snaps to its destination, so the new motion starts from where
  // the old one was headed.
  if (running()) {
    x = dst_x;
    y = dst_y;
    z = dst_z;
  }
  src_x = x;
  src_y = y;
  src_z = z;
  dst_x = to_x;
  dst_y = to_y;
  dst_z = to_z;
  duration = duration_ms;
  motion_type = type;
  reverse = reverse_flag;
  elapsed = 0;
}

void V3dMotionContainer::stop() {
  if (!running()) return;
  motion_type = 0;
  x = dst_x;
  y = dst_y;
  z = dst_z;
}

bool V3dMotionContainer::exec_v3d_update(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
  // With no motion, in custom-root mode or while paused, the vector and elapsed time stay as they
  // are and the call reports still running.
  if (motion_type == 0 || custom_root_mode || paused) return true;
  // Every primitive with the 3D attribute, ids 1 to kPrimCount - 1, is marked changed.
  for (int16_t i = 1; i < kPrimCount; ++i) {
    Prim& p = prims.prim(i);
    if (p.attr & prim_attr::k3d) p.set_changed();
  }
  const int32_t d =
      reverse && delta_ms < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(delta_ms)) : delta_ms;
  elapsed = static_cast<int32_t>(static_cast<uint32_t>(elapsed) + static_cast<uint32_t>(d));
  if (d < 0 || elapsed >= duration) {
    motion_type = 0;
    x = dst_x;
    y = dst_y;
    z = dst_z;
    // false tells the caller the motion ended this tick.
    return false;
  }
  auto axis = [&](int32_t s, int32_t e) {
    // The 64-bit eased value keeps its low 32 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(ease_value(motion_type, s, e, elapsed, duration)));
  };
  x = axis(src_x, dst_x);
  y = axis(src_y, dst_y);
  z = axis(src_z, dst_z);
  return true;
}

std::string V3dMotionContainer::debug_dump() const {
  std::string out = fmt::format("  [v3d] current=({}, {}, {})\n", x, y, z);
  if (running()) {
    out += fmt::format("  [v3d] motion src=({}, {}, {}) dst=({}, {}, {}) elapsed={} dur={} type={} rev={}\n", src_x,
                       src_y, src_z, dst_x, dst_y, dst_z, elapsed, duration, move_motion_type_name(motion_type),
                       reverse);
  }
  return out;
}

}  // namespace zantho
