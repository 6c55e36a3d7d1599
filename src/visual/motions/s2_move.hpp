// Scale motions: a primitive's two scale factors (1000 = 100 %) eased.
#pragma once

#include <cstdint>
#include <string>

#include "visual/motions/eased_container.hpp"

namespace zantho {

struct ScaleMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  int16_t src_x = 1000, src_y = 1000, dst_x = 1000, dst_y = 1000;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const {
    p.factor_x = dst_x;
    p.factor_y = dst_y;
  }
  void write_eased(Prim& p) const {
    p.factor_x = eased_i16(motion_type, src_x, dst_x, elapsed, duration);
    p.factor_y = eased_i16(motion_type, src_y, dst_y, elapsed, duration);
  }
  std::string dump_line() const;
};

class ScaleMotionContainer : public EasedMotionContainer<ScaleMotion> {
 public:
  void push_motion(uint32_t prim_id, int16_t src_x, int16_t src_y, int16_t dst_x, int16_t dst_y, int32_t duration,
                   uint8_t type, bool reverse);
  void exec_scale_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    exec(prims, custom_root_mode, delta_ms);
  }
};

}  // namespace zantho
