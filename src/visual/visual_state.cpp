/*
 * Implements the MotionManager operations that cross picture slots and primitives: loading,
 * unloading and tinting slots, marking the primitives that show a changed slot, the cursor hit
 * test and the upkeep of CPU pixel copies. The hit test first walks a primitive's parent chain to
 * sum its screen origin and check that every ancestor is drawn, then descends through sprite links
 * and groups to the picture or tile that is shown. Eviction and restoring both compare each slot's
 * generation with the one the renderer reports as uploaded, so CPU pixels are dropped only while a
 * matching GPU texture exists and are brought back once it no longer matches.
 */
#include "visual/visual_state.hpp"

#include <algorithm>

#include "base/logger.hpp"

namespace zantho {
namespace {
constexpr const char* kTarget = "zantho::visual::visual_state";
}

MotionManager::MotionManager() : graphs(kGraphCount) {}

void MotionManager::unload_graph(uint16_t id) {
  graphs[id].unload();
  // The id is queued here after the slot is emptied.
  released_graph_ids.push_back(id);
}

Status MotionManager::load_texture_from_buff(uint16_t id, std::vector<uint8_t> rgba, uint32_t width,
                                             uint32_t height) {
  return graphs[id].load_from_owned_rgba(std::move(rgba), width, height, width, height, 0, 0, 0.0f);
}

void MotionManager::graph_color_tone(uint16_t id, int32_t r, int32_t g, int32_t b, const GameFileReader& files) {
  GraphBuff& slot = graphs[id];
  // Tinting works on CPU pixels, so an evicted slot is reloaded first; if that fails the tone is
  // not applied and the slot is left as it was.
  if (auto st = slot.ensure_cpu_pixels(files); !st.ok()) {
    ZLOG_ERROR(kTarget, "graph_color_tone: failed to restore pixels for graph {}: {}", id, st.error().to_string());
    return;
  }
  slot.set_color_tone(r, g, b);
}

void MotionManager::refresh_prims(uint16_t graph) {
  // Primitive 0 is never marked.
  for (int16_t i = 1; i < kPrimCount; ++i) {
    Prim& p = prim_manager.prim(i);
    const bool sprite = p.typ == PrimType::PrimTypeSprt && p.texture_id == static_cast<int32_t>(graph);
    // Text slots 0..31 show in graphs from kTextGraphBase on: graph 4066 matches text_index 2.
    const bool text = p.typ == PrimType::PrimTypeText && p.text_index >= 0 && p.text_index <= 31 &&
                      p.text_index == static_cast<int32_t>(graph) - kTextGraphBase;
    if (sprite || text) p.set_changed();
  }
}

bool MotionManager::prim_hit(int16_t id, bool ignore_own_draw_flag, bool cursor_in, int32_t x, int32_t y) const {
  const Prim& p = prim_manager.get_prim_immutable(id);
  if (!ignore_own_draw_flag && !p.draw_flag) return false;
  if (p.parent == -1) return false;
  int32_t sx = 0, sy = 0;
  bool reached_top = false;
  int16_t cur = p.parent;
  // Bounded: a parent chain that loops never reaches the root and is no hit.
  for (int steps = 0; steps < kPrimCount && prim_id_valid(cur); ++steps) {
    const Prim& a = prim_manager.get_prim_immutable(cur);
    if (!a.draw_flag) return false;
    sx += a.x;
    sy += a.y;
    if (cur == 0 || (prim_manager.custom_root != 0 && cur == prim_manager.custom_root)) reached_top = true;
    cur = a.parent;
  }
  // The chain must pass the root (0 or custom_root) and then end at -1; a chain cut by an invalid
  // id or by the step bound fails here.
  if (!reached_top || cur != -1) return false;
  if (!cursor_in) return false;
  // A fresh record per test, so each group can be searched once in this test.
  std::vector<bool> expanded(kPrimCount, false);
  return hit_core(id, sx, sy, x, y, expanded);
}

bool MotionManager::hit_core(int16_t id, int32_t sx, int32_t sy, int32_t x, int32_t y,
                             std::vector<bool>& expanded) const {
  // Follow the sprite-animation link to the primitive actually shown.
  int16_t shown = id;
  for (int steps = 0;; ++steps) {
    if (steps > kPrimCount) return false;  // a looping link: no hit
    const int16_t next = prim_manager.get_prim_immutable(shown).sprt;
    if (next == -1) break;
    if (!prim_id_valid(next)) return false;
    shown = next;
  }
  const Prim& p = prim_manager.get_prim_immutable(shown);
  switch (p.typ) {
    case PrimType::PrimTypeGroup: {
      // Each group is searched once per test, which also ends loops through links.
      if (expanded[shown]) return false;
      expanded[shown] = true;
      int16_t child = p.first_child;
      for (int steps = 0; prim_id_valid(child) && steps < kPrimCount; ++steps) {
        // A child's origin adds the group's own x and y to the origin accumulated so far.
        if (hit_core(child, sx + p.x, sy + p.y, x, y, expanded)) return true;
        child = prim_manager.get_prim_immutable(child).next_sibling;
      }
      return false;
    }
    case PrimType::PrimTypeTile: {
      if (p.alpha == 0) return false;
      const int32_t l = sx + p.x, t = sy + p.y;
      // Half-open rectangle: l = 10, w = 5 hits x from 10 to 14.
      return l <= x && x < l + p.w && t <= y && y < t + p.h;
    }
    case PrimType::PrimTypeSprt: {
      // -1 (the previous frame) has no picture to test; -2 is the movie slot.
      int32_t gid = p.texture_id;
      if (gid == -2) gid = kMovieGraphId;
      if (gid < 0 || gid >= kGraphCount) return false;
      const GraphBuff& g = graphs[gid];
      const int32_t l = sx + p.x + g.offset_x, t = sy + p.y + g.offset_y;
      int32_t w = g.width, h = g.height, u = 0, v = 0;
      // With its own source the hit area is the primitive's w and h, clipped to the picture, read
      // from u and v.
      if (p.attr & prim_attr::kOwnSource) {
        w = std::min<int32_t>(p.w, g.width);
        h = std::min<int32_t>(p.h, g.height);
        u = p.u;
        v = p.v;
      }
      if (!(l <= x && x < l + w && t <= y && y < t + h)) return false;
      const int32_t px = u + (x - l), py = v + (y - t);
      if (px < 0 || py < 0 || px >= g.width || py >= g.height) return false;
      // Resident pixels decide by alpha; an evicted slot falls back to its hit mask, and a slot
      // with neither is never hit.
      if (g.image) {
        if (static_cast<uint32_t>(px) >= g.image->width || static_cast<uint32_t>(py) >= g.image->height) return false;
        return g.image->alpha_at(px, py) != 0;
      }
      if (!g.evicted) return false;
      if (static_cast<uint32_t>(px) >= g.hit_mask_width || static_cast<uint32_t>(py) >= g.hit_mask_height) return false;
      return g.hit_mask_bit(px, py);
    }
    default: return false;
  }
}

void MotionManager::evict_uploaded_cpu_pixels(const TextureGenerations& textures) {
  for (int i = 0; i < kGraphCount; ++i) {
    GraphBuff& g = graphs[i];
    // Only untouched pictures or masks that have a file path are evicted, and only when the
    // uploaded texture has the slot's current generation.
    if (!g.texture_ready || !g.image || !g.pristine || g.texture_path.empty()) continue;
    if (g.load_kind != GraphBuffLoadKind::Picture && g.load_kind != GraphBuffLoadKind::Mask) continue;
    auto gen = textures.uploaded_generation(static_cast<uint16_t>(i));
    if (gen && *gen == g.generation) g.evict_cpu_pixels();
  }
}

void MotionManager::restore_evicted_cpu_pixels(const GameFileReader& files, const TextureGenerations& textures) {
  for (int i = 0; i < kGraphCount; ++i) {
    GraphBuff& g = graphs[i];
    if (!g.evicted) continue;
    auto gen = textures.uploaded_generation(static_cast<uint16_t>(i));
    if (gen && *gen == g.generation) continue;
    if (auto st = g.ensure_cpu_pixels(files); !st.ok()) {
      // A failed reload is logged and the loop goes on with the next slot.
      ZLOG_ERROR(kTarget, "restore_evicted_cpu_pixels: graph {}: {}", i, st.error().to_string());
    }
  }
}

}  // namespace zantho
