#include "visual/motions/easing.hpp"

namespace zantho {

std::string_view move_motion_type_name(uint8_t type) {
  switch (type) {
    case 0: return "None";
    case 1: return "Linear";
    case 2: return "Accelerate";
    case 3: return "Decelerate";
    case 4: return "Rebound";
    default: return "Bounce";
  }
}

namespace {

// num / den with the product formed in 128 bits, so camera values that use the
// whole 32-bit range cannot overflow; the quotient truncates toward zero.
int64_t mul_div(int64_t a, int64_t b, int64_t den) {
  // Most motions are short moves: the product then fits 64 bits and the quotient
  // is the same without the slow 128-bit division.
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / den;
  const __int128 q = static_cast<__int128>(a) * b / den;
  return static_cast<int64_t>(q);
}

}  // namespace

int64_t ease_value(uint8_t type, int64_t s, int64_t e, int32_t elapsed, int32_t duration) {
  if (duration < 1 || elapsed >= duration) return e;
  const int64_t d = e - s;
  const int64_t h = d / 2;
  const int64_t t = elapsed;
  const int64_t T = duration;
  const int64_t H = duration / 2;
  switch (type) {
    case 1: return s + mul_div(d, t, T);
    case 2: return s + mul_div(d, t * t, T * T);
    case 3: return e - mul_div(d, (T - t) * (T - t), T * T);
    case 4:
      if (t <= H) {
        if (H == 0) return s;  // a 1 ms motion at its start
        return s + mul_div(h, t * t, H * H);
      }
      return e - mul_div(d - h, (T - t) * (T - t), (T - H) * (T - H));
    default:
      if (t <= H) {
        if (H == 0) return s;
        return (s + h) - mul_div(h, (H - t) * (H - t), H * H);
      }
      return (s + h) + mul_div(d - h, (t - H) * (t - H), (T - H) * (T - H));
  }
}

bool motion_selected(const PrimManager& prims, uint32_t prim_id, bool custom_root_mode) {
  return MotionSelector(prims, custom_root_mode)(prim_id);
}

bool MotionSelector::operator()(uint32_t prim_id) {
  int16_t id;
  if (!motion_prim_id(prim_id, id)) return false;
  const Prim& p = prims_.get_prim_immutable(id);
  if (!custom_root_mode_ && p.is_paused) return false;
  if (p.parent != last_parent_) {
    last_parent_ = p.parent;
    last_answer_ = from_parent(p.parent);
  }
  return last_answer_;
}

// Normal mode: no ancestor paused, within the walk's bound counting the
// primitive itself. Custom-root mode: the custom root is an ancestor.
bool MotionSelector::from_parent(int16_t parent) const {
  int16_t cur = parent;
  if (!custom_root_mode_) {
    for (int steps = 1; steps < kPrimCount && prim_id_valid(cur); ++steps) {
      const Prim& p = prims_.get_prim_immutable(cur);
      if (p.is_paused) return false;
      cur = p.parent;
    }
    return true;
  }
  const uint16_t root = prims_.custom_root;
  if (root == 0) return false;
  for (int steps = 0; steps < kPrimCount && prim_id_valid(cur); ++steps) {
    if (cur == static_cast<int16_t>(root)) return true;
    cur = prims_.get_prim_immutable(cur).parent;
  }
  return false;
}

}  // namespace zantho
