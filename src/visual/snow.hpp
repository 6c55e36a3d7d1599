// Snow: two slots of up to 1024 falling flakes with a depth (period) each; a
// flake moves and is drawn at scale 1000 / period.
#pragma once

#include <array>
#include <cstdint>
#include <algorithm>
#include <string>

namespace zantho {

inline constexpr size_t kSnowFlakeMax = 1024;
inline constexpr size_t kSnowSlots = 2;

struct SnowFlake {
  uint32_t var = 0;
  float period = 0;
  float x = 0;
  float y = 0;
};

// The values of one Snow call, in the slot's own terms.
struct SnowConfig {
  int32_t width = 0, height = 0;
  int32_t graph_base = 0;
  int32_t flake_width = 0, flake_height = 0;
  int32_t variants = 1;
  int32_t period_min = 1, period_max = 1, period_mid = 0;
  int32_t flake_count = 0;
  int32_t speed_y = 0, speed_x = 0, speed_period = 0;
  int32_t jitter = 0;
  int32_t color_min = 255, color_max = 255, color_mid = 255;
};

struct SnowMotion {
  std::array<SnowFlake, kSnowFlakeMax> flakes{};
  std::array<uint64_t, kSnowFlakeMax> order{};  // draw order, by ascending period
  int32_t width = 0, height = 0;
  int32_t graph_base = 0;
  int32_t flake_width = 0, flake_height = 0;
  int32_t variants = 1;
  int32_t period_min = 1, period_max = 1, period_mid = 0;
  int32_t flake_count = 0;
  int32_t speed_y = 0, speed_x = 0, speed_period = 0;
  int32_t jitter = 0;
  int32_t color_min = 255, color_max = 255, color_mid = 255;
  bool enabled = false;

  // Places one flake at random anywhere in the area widened by half a flake.
  void set_snow_flake(size_t index, uint32_t screen_width, uint32_t screen_height);
  // One frame of this slot.
  void step(int32_t delta_ms, uint32_t screen_width, uint32_t screen_height);

  uint32_t count() const { return flake_count < 0 ? 0 : static_cast<uint32_t>(std::min<int32_t>(flake_count, 1024)); }

 private:
  float area_w(uint32_t screen_width) const { return static_cast<float>(width != 0 ? uint32_t(width) : screen_width); }
  float area_h(uint32_t screen_height) const {
    return static_cast<float>(height != 0 ? uint32_t(height) : screen_height);
  }
  template <class Draw>
  void place_flake(size_t index, uint32_t screen_width, uint32_t screen_height, Draw&& draw);
  void rescale_depth(SnowFlake& f, float dz, float cx, float cy) const;
  // Rebuilds the draw order; `placed` lists the flakes placed anew this frame.
  void sort_order_by_period(const std::array<uint16_t, kSnowFlakeMax>& placed, uint32_t placed_count);

  // The draw order as the last frame left it, to tell that `order` still holds
  // it (a permutation of the flakes, sorted but for this frame's changes).
  std::array<uint64_t, kSnowFlakeMax> last_order_{};
  uint32_t last_count_ = 0;
};

class SnowMotionContainer {
 public:
  std::array<SnowMotion, kSnowSlots> slots{};

  // Configures a slot (re-seeding its flakes) and leaves it disabled.
  void push_motion(uint32_t slot, const SnowConfig& config, uint32_t screen_width, uint32_t screen_height);
  void exec_snow_motion(int32_t delta_ms, uint32_t screen_width, uint32_t screen_height);
  uint64_t enabled_count() const;
  std::string debug_dump(uint64_t max_slots) const;
};

}  // namespace zantho
