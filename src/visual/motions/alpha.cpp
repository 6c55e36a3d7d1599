/*
 * Runs fades of primitive alpha in a fixed table of slots. push_motion claims a slot and replaces
 * any running fade of the same primitive. exec_alpha_motion advances each running slot once per
 * tick through AlphaMotion::update, and stop, test, running_count, running_fadeout_prims and
 * debug_dump scan the slots. Free slot ids form a stack in free_ids, where entries from free_top
 * up are free. Every scan stops at high_water, one past the highest slot used so far.
 */
#include "visual/motions/alpha.hpp"

#include <fmt/format.h>

#include "visual/motions/easing.hpp"

namespace zantho {

bool AlphaMotion::update(PrimManager& prims, MotionSelector& selected, int32_t delta_ms) {
  int16_t pid;
  // An idle slot or an id naming no primitive reports true, so the caller keeps the slot as it is.
  if (!running || !motion_prim_id(prim_id, pid)) return true;
  // Unselected primitives, such as paused ones, keep both their alpha and the elapsed time this
  // tick.
  if (!selected(prim_id)) return true;
  Prim& p = prims.prim(pid);
  p.set_changed();
  // With reverse set, a negative delta counts forward by its magnitude. Without reverse, a
  // negative delta ends the fade at once on dst below. elapsed adds in unsigned arithmetic, so an
  // overflow wraps instead of being undefined.
  const int32_t d =
      reverse && delta_ms < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(delta_ms)) : delta_ms;
  elapsed = static_cast<int32_t>(static_cast<uint32_t>(elapsed) + static_cast<uint32_t>(d));
  if (d < 0 || elapsed >= duration) {
    p.alpha = dst;
    running = false;
    return false;
  }
  // Immediate holds src for the whole duration and jumps to dst only when the fade ends.
  if (motion_type == AlphaMotionType::Immediate) {
    p.alpha = src;
  } else {
    // Worked: src 255, dst 0, duration 1000 and elapsed 250 give 255 + (-255 * 250) / 1000 = 255 -
    // 63 = 192, with the division truncating toward zero.
    const int64_t v = int64_t{src} + (int64_t{dst} - int64_t{src}) * elapsed / duration;
    p.alpha = static_cast<uint8_t>(v & 0xFF);
  }
  return true;
}

AlphaMotionContainer::AlphaMotionContainer() : motions(kAlphaMotionSlots) {
  for (size_t i = 0; i < kAlphaMotionSlots; ++i) {
    motions[i].id = static_cast<uint16_t>(i);
    free_ids[i] = static_cast<uint16_t>(i);
  }
}

void AlphaMotionContainer::release(uint16_t id) {
  // Returns the id to the top of the free stack, so the next push_motion reuses it first.
  if (free_top > 0) --free_top;
  free_ids[free_top] = id;
}

Status AlphaMotionContainer::push_motion(uint32_t prim_id, uint8_t src, uint8_t dst, int32_t duration, uint8_t type,
                                         bool reverse) {
  bool released = false;
  for (uint64_t i = 0; i < high_water; ++i) {
    AlphaMotion& m = motions[i];
    if (m.running && m.prim_id == prim_id) {
      m.running = false;
      release(m.id);
      released = true;
      break;
    }
  }
  // After a replaced fade the freed id is on top of the stack, so the new fade takes that same
  // slot and cannot fail.
  if (!released && free_top >= kAlphaMotionSlots) return Error("Failed to allocate new motion");
  const uint16_t i = free_ids[free_top++];
  // high_water grows to cover the slot just taken and never shrinks.
  if (uint64_t{i} + 1 > high_water) high_water = uint64_t{i} + 1;
  AlphaMotion& m = motions[i];
  m.running = true;
  m.reverse = reverse;
  m.src = src;
  m.dst = dst;
  m.prim_id = prim_id;
  m.duration = duration;
  m.elapsed = 0;
  // Any type other than 1 becomes Linear.
  m.motion_type = type == 1 ? AlphaMotionType::Immediate : AlphaMotionType::Linear;
  return ok_status();
}

void AlphaMotionContainer::exec_alpha_motion(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
  // One selector serves the whole tick, so neighbouring motions of sibling primitives share its
  // cached parent answer.
  MotionSelector selected(prims, custom_root_mode);
  for (uint64_t i = 0; i < high_water; ++i) {
    AlphaMotion& m = motions[i];
    if (!m.running) continue;
    // update has already cleared running; here the slot id goes back on the free stack.
    if (!m.update(prims, selected, delta_ms)) {
      m.running = false;
      release(m.id);
    }
  }
}

// Only the first running fade of the primitive stops, and its alpha stays where the last tick left
// it.
void AlphaMotionContainer::stop(uint32_t prim_id) {
  for (uint64_t i = 0; i < high_water; ++i) {
    AlphaMotion& m = motions[i];
    if (m.running && m.prim_id == prim_id) {
      m.running = false;
      release(m.id);
      return;
    }
  }
}

bool AlphaMotionContainer::test(uint32_t prim_id) const {
  for (uint64_t i = 0; i < high_water; ++i) {
    if (motions[i].running && motions[i].prim_id == prim_id) return true;
  }
  return false;
}

uint64_t AlphaMotionContainer::running_count() const {
  uint64_t n = 0;
  for (uint64_t i = 0; i < high_water; ++i) n += motions[i].running ? 1 : 0;
  return n;
}

std::vector<int16_t> AlphaMotionContainer::running_fadeout_prims() const {
  std::vector<int16_t> out;
  for (uint64_t i = 0; i < high_water; ++i) {
    const AlphaMotion& m = motions[i];
    int16_t pid;
    // A fade counts as a fade-out when its destination alpha is below its source; ids naming no
    // primitive are left out.
    if (m.running && m.dst < m.src && motion_prim_id(m.prim_id, pid)) out.push_back(pid);
  }
  return out;
}

std::string AlphaMotionContainer::debug_dump(uint64_t max_entries) const {
  std::string out;
  uint64_t n = 0;
  // max_entries counts printed running fades, not slots scanned.
  for (uint64_t i = 0; i < high_water && n < max_entries; ++i) {
    const AlphaMotion& m = motions[i];
    if (!m.running) continue;
    out += fmt::format("  [alpha] prim={} src={} dst={} elapsed={} dur={} type={} rev={}\n", m.prim_id, m.src, m.dst,
                       m.elapsed, m.duration, m.motion_type == AlphaMotionType::Immediate ? "Immediate" : "Linear",
                       m.reverse);
    ++n;
  }
  return out;
}

}  // namespace zantho
