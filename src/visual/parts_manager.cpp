/*
 * Holds parts pictures, which are multi-entry textures, and up to kPartsMotionSlots timers that
 * report a (parts_id, entry_id) pair when they run out. Free timer slots form a stack: free_ids
 * from free_top upward are still free, set_motion takes the one at free_top, and release pushes a
 * slot back just below it. A snapshot records each item's picture by name only, together with the
 * tone, the slots and the free stack. Restoring builds a complete new manager, which re-reads and
 * re-tones each loaded picture, and replaces the live one only if every step succeeds.
 */
#include "visual/parts_manager.hpp"

#include <fmt/format.h>

namespace zantho {

Status PartsItem::load_texture(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side) {
  // ZANTHO_TRY returns on a parse error before any field is touched, so a failed load leaves the
  // item as it was.
  ZANTHO_TRY(NvsgTexture tex, NvsgTexture::parse(bytes, {TextureType::Multi32Bit}, max_side));
  tex.set_name(std::string(path));
  picture = std::move(tex);
  texture_name = std::string(path);
  // A newly loaded picture is never held, so its timer can run again.
  running = false;
  loaded = true;
  // The fresh entries carry no tone yet, so the recorded tone restarts at 100 per channel instead
  // of keeping the previous picture's values.
  r_value = g_value = b_value = 100;
  return ok_status();
}

// Only the entries and the two flags are reset; texture_name is kept, and color_tone now does
// nothing until the next load.
void PartsItem::clear() {
  picture = NvsgTexture{};
  loaded = false;
  running = false;
}

void PartsItem::color_tone(int32_t r, int32_t g, int32_t b) {
  if (!loaded) return;
  // Tones each entry from 0 to entry_count-1 in turn; the per-entry result is discarded.
  for (uint32_t i = 0; i < picture.entry_count; ++i) (void)picture.texture_color_tone_32(i, r, g, b);
  // The values are narrowed and stored as they are, so for example 300 is recorded as 44.
  r_value = static_cast<uint8_t>(r);
  g_value = static_cast<uint8_t>(g);
  b_value = static_cast<uint8_t>(b);
}

// free_ids starts as 0..7 in order, so the first set_motion takes slot 0.
PartsManager::PartsManager() : items(kPartsItemCount), motions(kPartsMotionSlots) {
  for (size_t i = 0; i < kPartsMotionSlots; ++i) free_ids.push_back(static_cast<uint8_t>(i));
}

// With free_top at 0 nothing has been handed out, and the guard keeps the uint8_t counter from
// wrapping below zero.
void PartsManager::release(uint8_t slot) {
  if (free_top == 0) return;
  --free_top;
  free_ids[free_top] = slot;
}

// Only the first match is stopped, and its slot goes back on the free stack.
void PartsManager::stop_motion(uint8_t parts_id) {
  for (size_t i = 0; i < motions.size(); ++i) {
    PartsMotionSlot& m = motions[i];
    if (m.running && m.parts_id == parts_id) {
      m.running = false;
      release(static_cast<uint8_t>(i));
      return;
    }
  }
}

bool PartsManager::motion_running(uint8_t parts_id) const {
  for (const PartsMotionSlot& m : motions) {
    if (m.running && m.parts_id == parts_id) return true;
  }
  return false;
}

void PartsManager::set_motion(uint8_t parts_id, uint8_t entry_id, uint32_t duration) {
  // Any earlier motion of the item is stopped first, so its slot is free again for this restart.
  stop_motion(parts_id);
  // free_top at the end of the stack means every slot is taken; the old motion is already stopped
  // and no new one starts.
  if (free_top >= free_ids.size()) return;
  const uint8_t slot = free_ids[free_top];
  if (slot >= motions.size()) return;
  ++free_top;
  // The slot records its own index as id and starts with elapsed 0.
  motions[slot] = PartsMotionSlot{true, parts_id, entry_id, slot, 0, duration};
}

void PartsManager::tick_motions(uint32_t delta_ms, std::vector<std::pair<uint8_t, uint8_t>>& finished) {
  if (delta_ms == 0) return;
  for (size_t i = 0; i < motions.size(); ++i) {
    PartsMotionSlot& m = motions[i];
    if (!m.running) continue;
    // A held item's timer does not advance, although its slot stays taken.
    if (m.parts_id < items.size() && items[m.parts_id].running) continue;  // held
    // The addition saturates instead of wrapping: with elapsed at UINT32_MAX-5 and delta 10 the
    // result is UINT32_MAX, not 4.
    m.elapsed = delta_ms > UINT32_MAX - m.elapsed ? UINT32_MAX : m.elapsed + delta_ms;
    // A duration of 0 never finishes. With duration 100 and ticks of 40, elapsed goes 40, 80, 120,
    // and the motion finishes on the third tick.
    if (m.duration >= 1 && m.elapsed >= m.duration) {
      m.running = false;
      release(static_cast<uint8_t>(i));
      // The pair is appended, so earlier entries already in the caller's vector stay.
      finished.emplace_back(m.parts_id, m.entry_id);
    }
  }
}

PartsManagerSnapshotV1 PartsManager::capture_snapshot_v1() const {
  PartsManagerSnapshotV1 s;
  for (const PartsItem& it : items) {
    // Only the texture name is saved, not the pixels; a restore reads the file again.
    s.items.push_back({it.prim_id, it.r_value, it.g_value, it.b_value, it.running, it.texture_name, it.loaded});
  }
  s.motions = motions;
  s.free_ids = free_ids;
  s.free_top = free_top;
  return s;
}

namespace {

// Checks every count and id against the fixed table sizes before anything is built, so the copy
// loops below cannot index out of range.
Status validate(const PartsManagerSnapshotV1& s) {
  if (s.items.size() > kPartsItemCount) {
    return Error(fmt::format("parts snapshot: {} items, at most {}", s.items.size(), kPartsItemCount));
  }
  if (s.motions.size() > kPartsMotionSlots) {
    return Error(fmt::format("parts snapshot: {} motion slots, at most {}", s.motions.size(), kPartsMotionSlots));
  }
  if (s.free_ids.size() > kPartsMotionSlots || s.free_top > s.free_ids.size()) {
    return Error(fmt::format("parts snapshot: free list of {} with top {}", s.free_ids.size(), s.free_top));
  }
  for (uint8_t id : s.free_ids) {
    if (id >= kPartsMotionSlots) return Error(fmt::format("parts snapshot: free slot id {} out of range", id));
  }
  for (const auto& it : s.items) {
    if (it.prim_id < 0 || it.prim_id > 4095) {
      return Error(fmt::format("parts snapshot: picture slot {} out of range", it.prim_id));
    }
  }
  for (const auto& m : s.motions) {
    if (m.id >= kPartsMotionSlots || m.parts_id >= kPartsItemCount) {
      return Error(fmt::format("parts snapshot: motion slot {} of parts {} out of range", m.id, m.parts_id));
    }
  }
  return ok_status();
}

}  // namespace

// Everything is built into the local `out`, so any error returns with no live manager changed.
Result<PartsManager> PartsManager::from_snapshot_v1(const PartsManagerSnapshotV1& s, const GameFileReader& files,
                                                    uint32_t max_side) {
  ZANTHO_CHECK(validate(s));
  PartsManager out;
  // A snapshot with fewer than 64 items leaves the rest at their defaults.
  for (size_t i = 0; i < s.items.size(); ++i) {
    const PartsItemSnapshotV1& saved = s.items[i];
    PartsItem& it = out.items[i];
    it.prim_id = saved.prim_id;
    it.r_value = saved.r_value;
    it.g_value = saved.g_value;
    it.b_value = saved.b_value;
    it.running = saved.running;
    it.texture_name = saved.texture_name;
    if (saved.loaded && !saved.texture_name.empty()) {
      auto bytes = files.read_file(saved.texture_name);
      // A parts picture that is gone refuses the load, as a picture slot's does.
      if (!bytes.ok())
        return std::move(bytes).error().context(fmt::format("restore parts {}: read {}", i, saved.texture_name));
      if (auto st = it.load_texture(saved.texture_name, *bytes, max_side); !st.ok()) {
        return std::move(st).error().context(fmt::format("restore parts {} from {}", i, saved.texture_name));
      }
      // The saved tone is applied again to the freshly decoded entries, because load_texture
      // leaves them untoned and resets the recorded values.
      it.color_tone(saved.r_value, saved.g_value, saved.b_value);
      it.r_value = saved.r_value;
      it.g_value = saved.g_value;
      it.b_value = saved.b_value;
    }
    it.loaded = saved.loaded;
  }
  // Copied by index; any slot past the snapshot's count keeps its default and is not running.
  for (size_t i = 0; i < s.motions.size(); ++i) out.motions[i] = s.motions[i];
  out.free_ids = s.free_ids;
  out.free_top = s.free_top;
  return out;
}

Status PartsManager::apply_snapshot_v1(const PartsManagerSnapshotV1& s, const GameFileReader& files,
                                       uint32_t max_side) {
  // The live manager is replaced only after the whole restore has succeeded.
  ZANTHO_TRY(PartsManager restored, from_snapshot_v1(s, files, max_side));
  *this = std::move(restored);
  return ok_status();
}

}  // namespace zantho
