/*
 * Keeps mouse-style key state behind a spin flag shared by the touch thread and the script thread.
 * A key change sets its bit in key_down_mask and, only on a real transition, in the pressed or
 * released accumulator. apply_derived then adds the combined left and right bits, and record may
 * queue the event in a 64-slot ring. frame_rollover copies the accumulators into the frame's
 * values and clears them, so each frame reports what changed since the last rollover.
 */
#include "input/input_manager.hpp"

#include <thread>

namespace zantho {
namespace {

constexpr uint32_t kLeftMask = 0x90;   // keys 4 and 7
constexpr uint32_t kRightMask = 0x20;  // key 5
constexpr uint32_t kLeftState = 4;
constexpr uint32_t kRightState = 8;
constexpr uint32_t kControlState = 2;

}  // namespace

InputSpinGuard::InputSpinGuard(std::atomic<bool>& flag) : flag_(flag) {
  bool expected = false;
  // On failure compare_exchange_weak writes the flag's current value into expected, and it may
  // also fail spuriously, so expected is reset before each retry. Acquire here pairs with the
  // release in the destructor.
  while (!flag_.compare_exchange_weak(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
    expected = false;
    std::this_thread::yield();
  }
}

InputSpinGuard::~InputSpinGuard() { flag_.store(false, std::memory_order_release); }

uint32_t InputManager::state_bits(uint32_t mask) {
  // Bits 2 and 3 of the raw mask are cleared first because those places carry the derived left and
  // right flags. For example, key 4 alone (0x10) gives 0x14.
  uint32_t bits = mask & ~(kLeftState | kRightState);
  if (mask & kLeftMask) bits |= kLeftState;
  if (mask & kRightMask) bits |= kRightState;
  return bits;
}

void InputManager::apply_derived(uint32_t old_mask) {
  auto derive = [&](uint32_t keys, uint32_t value) {
    // Only a change of the whole group counts. With keys 4 and 7 both down, releasing 4 leaves the
    // left flag held and adds no release.
    bool was = (old_mask & keys) != 0;
    bool is = (key_down_mask & keys) != 0;
    if (was && !is) released_accumulator |= value;
    if (!was && is) pressed_accumulator |= value;
  };
  derive(kLeftMask, kLeftState);
  derive(kRightMask, kRightState);
}

void InputManager::record(uint8_t key) {
  uint8_t code = key == kRightKey ? 3 : key == kLeftKey ? 2 : key;
  uint8_t at = ring_write % kRingSize;
  uint8_t next = uint8_t((at + 1) % kRingSize);
  // One slot stays empty so that equal indexes mean empty. When the ring is full the new event is
  // dropped and the old ones stay.
  if (next == ring_read % kRingSize) return;  // full: the ring keeps 63 unread events
  PressItem item;
  item.code = code;
  if (code >= 2 && code <= 5) {
    item.x = cursor_x;
    item.y = cursor_y;
    item.aux = cursor_inside ? 1 : 0;
  }
  event_ring[at] = item;
  ring_write = next;
}

void InputManager::notify_mouse_down(uint8_t key) {
  InputSpinGuard guard(spin);
  // Keys 0 and 32 share bit 0. A second down without an up adds nothing to the pressed
  // accumulator.
  uint32_t bit = 1u << (key % 32);
  uint32_t old = key_down_mask;
  if (!(old & bit)) {
    key_down_mask |= bit;
    pressed_accumulator |= bit;
  }
  apply_derived(old);
  if (click_mode == 1) record(key);
}

void InputManager::notify_mouse_up(uint8_t key) {
  InputSpinGuard guard(spin);
  uint32_t bit = 1u << (key % 32);
  uint32_t old = key_down_mask;
  if (old & bit) {
    key_down_mask &= ~bit;
    released_accumulator |= bit;
  }
  apply_derived(old);
  // A click_mode other than 0 or 1 records neither downs nor ups.
  if (click_mode == 0) record(key);
}

void InputManager::frame_rollover() {
  InputSpinGuard guard(spin);
  previous_state = state;
  state = state_bits(key_down_mask);
  if (control_mask) state &= ~kControlState;
  down = pressed_accumulator;
  up = released_accumulator;
  repeat = repeat_accumulator;
  wheel = wheel_accumulator;
  pressed_accumulator = 0;
  released_accumulator = 0;
  repeat_accumulator = 0;
  wheel_accumulator = 0;
}

void InputManager::set_cursor(int32_t x, int32_t y) {
  InputSpinGuard guard(spin);
  cursor_x = x;
  cursor_y = y;
}

void InputManager::set_cursor_inside(bool inside) {
  InputSpinGuard guard(spin);
  cursor_inside = inside;
}

void InputManager::add_wheel(int32_t delta) {
  InputSpinGuard guard(spin);
  // Done in unsigned arithmetic because signed overflow is undefined.
  wheel_accumulator = int32_t(uint32_t(wheel_accumulator) + uint32_t(delta));  // wraps
}

std::optional<PressItem> InputManager::pop_event() {
  InputSpinGuard guard(spin);
  if (ring_read % kRingSize == ring_write % kRingSize) return std::nullopt;
  PressItem item = event_ring[ring_read % kRingSize];
  ring_read = uint8_t((ring_read + 1) % kRingSize);
  return item;
}

void InputManager::flash() {
  InputSpinGuard guard(spin);
  // The cursor, the wheel, previous_state and click_mode keep their values, and queued events are
  // discarded.
  ring_write = 0;
  ring_read = 0;
  key_down_mask = 0;
  down = up = state = repeat = 0;
  pressed_accumulator = released_accumulator = repeat_accumulator = 0;
}

void InputManager::set_click_mode(uint32_t mode) {
  InputSpinGuard guard(spin);
  click_mode = mode;
}

}  // namespace zantho
