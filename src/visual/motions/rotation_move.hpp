// Rotation motions: a primitive's rotation (tenths of a degree) eased.
#pragma once

#include <cstdint>
#include <string>

#include "visual/motions/eased_container.hpp"

namespace zantho {

struct RotationMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  int16_t src = 0, dst = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const { p.rotation = dst; }
  void write_eased(Prim& p) const { p.rotation = eased_i16(motion_type, src, dst, elapsed, duration); }
  std::string dump_line() const;
};

class RotationMotionContainer : public EasedMotionContainer<RotationMotion> {
 public:
  void push_motion(uint32_t prim_id, int16_t src, int16_t dst, int32_t duration, uint8_t type, bool reverse);
  void exec_rotation_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
