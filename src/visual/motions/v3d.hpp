// The camera of 3D primitives and its single eased motion.
#pragma once

#include <cstdint>
#include <string>

#include "visual/prim.hpp"

namespace zantho {

struct V3dMotionContainer {
  int32_t x = 0, y = 0, z = 0;
  int32_t src_x = 0, dst_x = 0, src_y = 0, dst_y = 0, src_z = 0, dst_z = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;  // 0: no motion running
  bool reverse = false;
  bool paused = false;

  bool running() const { return motion_type != 0; }
  // Starts a motion from the current position; a running one first lands on its destination.
  void start(int32_t to_x, int32_t to_y, int32_t to_z, int32_t duration_ms, uint8_t type, bool reverse_flag);
  // Ends a running motion on its destination.
  void stop();
  // One frame; false in the frame the motion ends.
  bool exec_v3d_update(PrimManager& prims, bool custom_root_mode, int32_t delta_ms);
  std::string debug_dump() const;
};

}  // namespace zantho
