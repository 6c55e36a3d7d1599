// Position motions: a primitive's x and y eased from a source to a destination.
#pragma once

#include <cstdint>
#include <string>

#include "visual/motions/eased_container.hpp"

namespace zantho {

struct MoveMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  int32_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const {
    p.x = static_cast<int16_t>(dst_x);
    p.y = static_cast<int16_t>(dst_y);
  }
  void write_eased(Prim& p) const {
    p.x = eased_i16(motion_type, src_x, dst_x, elapsed, duration);
    p.y = eased_i16(motion_type, src_y, dst_y, elapsed, duration);
  }
  std::string dump_line() const;
};

class MoveMotionContainer : public EasedMotionContainer<MoveMotion> {
 public:
  void push_motion(uint32_t prim_id, int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t duration,
                   uint8_t type, bool reverse);
  void exec_move_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
