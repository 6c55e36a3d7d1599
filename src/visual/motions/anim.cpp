/*
 * Switches a primitive's sprt through timed steps. set_motion starts a one-step animation, and
 * append_motion adds steps to it. Once per tick, update spends the frame's time across the steps
 * and writes the current step's sprt. Animations sit in a vector in call order; one that plays
 * once is removed when it ends, while looping ones run until removed.
 */
#include "visual/motions/anim.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zantho {
namespace {

// Both ids must lie in 1..4095 and the step time in 1..300000 ms, so script-given steps never last
// 0 ms.
Status check_step(uint32_t prim_id, int32_t sprt, int32_t ms) {
  if (prim_id < 1 || prim_id > 4095) return Error(fmt::format("MotionAnim: invalid prim_id {}", prim_id));
  if (sprt < 1 || sprt > 4095) return Error(fmt::format("MotionAnim: invalid sprt prim id {}", sprt));
  if (ms < 1 || ms > 300000) return Error(fmt::format("MotionAnim: invalid time {}", ms));
  return ok_status();
}

// Starts at the primitive itself and follows its parents, at most kPrimCount steps, so a parent
// cycle cannot hang the walk.
bool paused_on_chain(const PrimManager& prims, int16_t id) {
  for (int steps = 0; steps < kPrimCount && prim_id_valid(id); ++steps) {
    const Prim& p = prims.get_prim_immutable(id);
    if (p.is_paused) return true;
    id = p.parent;
  }
  return false;
}

}  // namespace

Status SpriteAnimContainer::set_motion(uint32_t prim_id, int32_t sprt, int32_t ms, int32_t mode) {
  // Checked before the argument check, so this id returns success without touching anything.
  if (prim_id == UINT32_MAX) return ok_status();
  ZANTHO_CHECK(check_step(prim_id, sprt, ms));
  // Every animation of the primitive, running or not, is dropped before the new one is added.
  remove(prim_id);
  SpriteAnim a;
  a.steps.push_back({static_cast<uint32_t>(ms), static_cast<uint16_t>(sprt)});
  a.prim_id = prim_id;
  // The first step's sprt is written only by the next update.
  a.time_left = static_cast<uint32_t>(ms);
  a.mode = mode == 1 ? SpriteAnimMode::Loop : SpriteAnimMode::Once;
  a.running = true;
  anims.push_back(std::move(a));
  return ok_status();
}

Status SpriteAnimContainer::append_motion(uint32_t prim_id, int32_t sprt, int32_t ms) {
  ZANTHO_CHECK(check_step(prim_id, sprt, ms));
  // With no running animation of the primitive, the step passes its check but is dropped, and the
  // call still succeeds.
  for (SpriteAnim& a : anims) {
    if (a.running && a.prim_id == prim_id) {
      a.steps.push_back({static_cast<uint32_t>(ms), static_cast<uint16_t>(sprt)});
      break;
    }
  }
  return ok_status();
}

void SpriteAnimContainer::update(PrimManager& prims, int32_t delta_ms) {
  if (delta_ms == 0) return;
  std::vector<uint32_t> finished;
  // A negative delta advances by its magnitude, like a positive one.
  const uint32_t abs_delta = delta_ms < 0 ? 0u - static_cast<uint32_t>(delta_ms) : static_cast<uint32_t>(delta_ms);
  for (SpriteAnim& a : anims) {
    if (!a.running || a.steps.empty() || a.prim_id < 1 || a.prim_id >= static_cast<uint32_t>(kPrimCount)) continue;
    const auto pid = static_cast<int16_t>(a.prim_id);
    if (paused_on_chain(prims, pid)) continue;
    Prim& p = prims.prim(pid);
    p.set_changed();
    uint64_t b = abs_delta;
    // A cursor past the last step restarts at step 0.
    if (a.cursor >= a.steps.size()) a.cursor = 0;
    if (a.mode == SpriteAnimMode::Loop) {
      // Whole cycles return to the same step and time left: skip them at once.
      uint64_t cycle = 0;
      for (const auto& s : a.steps) cycle += s.ms;
      // Worked: steps of 100 and 200 ms, cursor 0 with 100 left, delta 750. The cycle of 300
      // leaves b at 150, and the loop below moves to step 1 with 50 spent, leaving 150 ms of that
      // step.
      if (cycle > 0 && b >= cycle) b %= cycle;
    }
    bool done = false;
    while (b >= a.time_left) {
      b -= a.time_left;
      if (a.cursor + 1 < a.steps.size()) {
        ++a.cursor;
        a.time_left = a.steps[a.cursor].ms;
      } else if (a.mode == SpriteAnimMode::Loop) {
        a.cursor = 0;
        a.time_left = a.steps[0].ms;
      } else {
        p.sprt = static_cast<int16_t>(a.steps.back().sprt);
        a.running = false;
        done = true;
        // Removal waits until after the loop, because erasing inside the range-for would
        // invalidate its iterators.
        finished.push_back(a.prim_id);
        break;
      }
      // A step of 0 ms (never accepted from scripts) must not spin forever.
      if (a.time_left == 0 && b == 0) break;
    }
    if (done) continue;
    // The leftover time shortens the current step.
    a.time_left -= static_cast<uint32_t>(std::min<uint64_t>(b, a.time_left));
    p.sprt = static_cast<int16_t>(a.steps[a.cursor].sprt);
  }
  // remove drops every animation with that primitive id.
  for (uint32_t id : finished) remove(id);
}

void SpriteAnimContainer::remove(uint32_t prim_id) {
  std::erase_if(anims, [&](const SpriteAnim& a) { return a.prim_id == prim_id; });
}

bool SpriteAnimContainer::test(uint32_t prim_id) const {
  return std::any_of(anims.begin(), anims.end(), [&](const SpriteAnim& a) { return a.running && a.prim_id == prim_id; });
}

uint64_t SpriteAnimContainer::running_count() const {
  return static_cast<uint64_t>(std::count_if(anims.begin(), anims.end(), [](const SpriteAnim& a) { return a.running; }));
}

std::string SpriteAnimContainer::debug_dump(uint64_t max_entries) const {
  std::string out;
  uint64_t n = 0;
  for (const SpriteAnim& a : anims) {
    if (n >= max_entries) break;
    if (!a.running) continue;
    std::string steps = "[";
    for (size_t i = 0; i < a.steps.size(); ++i) {
      if (i) steps += ", ";
      steps += fmt::format("({}, {})", a.steps[i].sprt, a.steps[i].ms);
    }
    steps += "]";
    out += fmt::format("  [anim] prim={} mode={} current={} time_left_ms={} steps={}\n", a.prim_id,
                       a.mode == SpriteAnimMode::Loop ? "Loop" : "Once", a.cursor, a.time_left, steps);
    ++n;
  }
  return out;
}

}  // namespace zantho
