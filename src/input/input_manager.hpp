// The world's mouse-style input record. The touch layer (main thread) feeds it key
// changes and a cursor in virtual pixels; the input syscalls (VM thread) read it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace zantho {

// One recorded button event. Key 4 is stored as code 2, key 5 as code 3; for codes
// 2..5 the cursor and the inside flag at the time come along.
struct PressItem {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t code = 0;
  uint8_t aux = 0;

  bool operator==(const PressItem&) const = default;
};

// Holds an InputManager's spin flag for its lifetime, so every path releases it.
class InputSpinGuard {
 public:
  explicit InputSpinGuard(std::atomic<bool>& flag);
  ~InputSpinGuard();
  InputSpinGuard(const InputSpinGuard&) = delete;
  InputSpinGuard& operator=(const InputSpinGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

struct InputManager {
  static constexpr uint8_t kRingSize = 64;
  static constexpr uint8_t kLeftKey = 4;
  static constexpr uint8_t kRightKey = 5;

  std::array<PressItem, kRingSize> event_ring{};
  uint8_t ring_write = 0;
  uint8_t ring_read = 0;
  uint32_t key_down_mask = 0;
  uint32_t previous_state = 0;
  uint32_t click_mode = 0;  // 1: record on key down, 0: on key up
  uint32_t down = 0;
  uint32_t up = 0;
  uint32_t state = 0;
  uint32_t repeat = 0;  // this host produces no repeats
  int32_t wheel = 0;
  int32_t cursor_x = 0;
  int32_t cursor_y = 0;
  uint32_t pressed_accumulator = 0;
  uint32_t released_accumulator = 0;
  uint32_t repeat_accumulator = 0;
  int32_t wheel_accumulator = 0;
  bool cursor_inside = false;
  bool control_mask = false;
  bool control_pulse = false;
  // Guards every field above. The operations below take it themselves: never call
  // them while holding an InputSpinGuard.
  std::atomic<bool> spin{false};

  InputManager() = default;
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  InputSpinGuard lock() { return InputSpinGuard(spin); }

  void notify_mouse_down(uint8_t key);
  void notify_mouse_up(uint8_t key);
  // Once per frame: the collected changes become the frame's values.
  void frame_rollover();

  void set_cursor(int32_t x, int32_t y);
  void set_cursor_inside(bool inside);
  void add_wheel(int32_t delta);

  // The script side of the ring and flags.
  std::optional<PressItem> pop_event();
  void flash();
  void set_click_mode(uint32_t mode);

  // The state bits of a key-down mask: bit 2 for key 4 or 7, bit 3 for key 5.
  static uint32_t state_bits(uint32_t key_down_mask);

 private:
  void apply_derived(uint32_t old_mask);
  void record(uint8_t key);
};

}  // namespace zantho
