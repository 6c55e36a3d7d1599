// Alpha fades of primitives: 256 slots, linear or held-then-jump.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "visual/prim.hpp"
#include "base/result.hpp"

namespace zantho {

class MotionSelector;

enum class AlphaMotionType : uint8_t { Linear = 0, Immediate = 1 };

inline constexpr size_t kAlphaMotionSlots = 256;

struct AlphaMotion {
  uint32_t prim_id = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint16_t id = 0;
  uint8_t src = 0;
  uint8_t dst = 0;
  bool running = false;
  bool reverse = false;
  AlphaMotionType motion_type = AlphaMotionType::Linear;

  // One frame; false once the fade has ended (on its destination).
  bool update(PrimManager& prims, MotionSelector& selected, int32_t delta_ms);
};

class AlphaMotionContainer {
 public:
  AlphaMotionContainer();

  std::vector<AlphaMotion> motions;
  std::array<uint16_t, kAlphaMotionSlots> free_ids{};
  uint64_t free_top = 0;
  uint64_t high_water = 0;

  // Replaces a running fade of the same primitive; "Failed to allocate new motion"
  // when every slot is busy.
  Status push_motion(uint32_t prim_id, uint8_t src, uint8_t dst, int32_t duration, uint8_t type, bool reverse);
  // The scene's per-frame tick.
  void exec_alpha_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms);
  void stop(uint32_t prim_id);
  bool test(uint32_t prim_id) const;
  uint64_t running_count() const;
  // Primitives of running fades whose destination is below their source, in slot order.
  std::vector<int16_t> running_fadeout_prims() const;
  std::string debug_dump(uint64_t max_entries) const;

 private:
  void release(uint16_t id);
};

}  // namespace zantho
