// Depth motions: a primitive's z eased.
#pragma once

#include <cstdint>
#include <string>

#include "visual/motions/eased_container.hpp"

namespace zantho {

struct ZMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  int16_t src_z = 0, dst_z = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const { p.z = dst_z; }
  void write_eased(Prim& p) const { p.z = eased_i16(motion_type, src_z, dst_z, elapsed, duration); }
  std::string dump_line() const;
};

class ZMotionContainer : public EasedMotionContainer<ZMotion> {
 public:
  void push_motion(uint32_t prim_id, int16_t src_z, int16_t dst_z, int32_t duration, uint8_t type, bool reverse);
  void exec_z_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
