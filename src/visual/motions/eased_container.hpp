// The slot container the move, rotation, scale and depth motions share: 512
// slots, a stack of free ids and a high-water mark that bounds every scan.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "visual/motions/easing.hpp"
#include "visual/prim.hpp"

namespace zantho {

inline constexpr size_t kEasedMotionSlots = 512;

// M is a slot record with id, prim_id, duration, elapsed, motion_type, running and
// reverse, plus write_end(Prim&) and write_eased(Prim&) for its own fields.
template <class M>
class EasedMotionContainer {
 public:
  EasedMotionContainer() : motions(kEasedMotionSlots) {
    free_ids.reserve(kEasedMotionSlots);
    for (size_t i = 0; i < kEasedMotionSlots; ++i) {
      motions[i].id = static_cast<uint16_t>(i);
      free_ids.push_back(static_cast<uint16_t>(kEasedMotionSlots - 1 - i));
    }
  }

  std::vector<M> motions;
  std::vector<uint16_t> free_ids;  // top is the last element
  uint64_t high_water = 0;

  // Frees the first running motion of the primitive; the primitive keeps its value.
  void stop(uint32_t prim_id) {
    if (M* m = find_running(prim_id)) free_slot(*m);
  }
  bool test(uint32_t prim_id) const {
    for (uint64_t i = 0; i < high_water; ++i) {
      const M& m = motions[i];
      if (m.running && m.prim_id == prim_id && m.motion_type != 0) return true;
    }
    return false;
  }
  uint64_t running_count() const {
    uint64_t n = 0;
    for (uint64_t i = 0; i < high_water; ++i) n += motions[i].running ? 1 : 0;
    return n;
  }
  std::string debug_dump(uint64_t max_entries) const {
    std::string out;
    uint64_t n = 0;
    for (uint64_t i = 0; i < high_water && n < max_entries; ++i) {
      if (!motions[i].running) continue;
      out += motions[i].dump_line();
      ++n;
    }
    return out;
  }

 protected:
  // Replaces a running motion of the same primitive (reusing its slot), then
  // takes a free slot; with none free nothing starts.
  M* take_slot(uint32_t prim_id) {
    stop(prim_id);
    if (free_ids.empty()) return nullptr;
    const uint16_t i = free_ids.back();
    free_ids.pop_back();
    if (uint64_t{i} + 1 > high_water) high_water = uint64_t{i} + 1;
    M& m = motions[i];
    m.prim_id = prim_id;
    m.elapsed = 0;
    m.running = true;
    return &m;
  }

  void exec(PrimManager& prims, bool custom_root_mode, int32_t delta_ms) {
    MotionSelector selected(prims, custom_root_mode);
    for (uint64_t i = 0; i < high_water; ++i) {
      M& m = motions[i];
      int16_t id;
      if (!m.running || m.motion_type == 0 || !motion_prim_id(m.prim_id, id)) continue;
      if (!selected(m.prim_id)) continue;
      const int32_t d = m.reverse ? (delta_ms < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(delta_ms)) : delta_ms)
                                  : delta_ms;
      m.elapsed = static_cast<int32_t>(static_cast<uint32_t>(m.elapsed) + static_cast<uint32_t>(d));
      Prim& p = prims.prim(id);
      if (d < 0 || m.elapsed >= m.duration) {
        m.write_end(p);
        p.set_changed();
        free_slot(m);
      } else {
        m.write_eased(p);
        p.set_changed();
      }
    }
  }

 private:
  M* find_running(uint32_t prim_id) {
    for (uint64_t i = 0; i < high_water; ++i) {
      M& m = motions[i];
      if (m.running && m.prim_id == prim_id && m.motion_type != 0) return &m;
    }
    return nullptr;
  }
  void free_slot(M& m) {
    m.motion_type = 0;
    m.running = false;
    m.prim_id = 0;
    m.duration = 0;
    m.elapsed = 0;
    free_ids.push_back(m.id);
  }
};

// Eased value of one pair kept to the low 16 bits of the primitive's field.
inline int16_t eased_i16(uint8_t type, int32_t src, int32_t dst, int32_t elapsed, int32_t duration) {
  return static_cast<int16_t>(static_cast<uint16_t>(ease_value(type, src, dst, elapsed, duration) & 0xFFFF));
}

}  // namespace zantho
