// Owner of the visual state: picture slots, the primitive tree, the colour
// table, the camera and the dissolve records, with the operations that cross them
// (hit test, upkeep of CPU picture memory, capture and apply of saved state).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "subsystem/resources/color_manager.hpp"
#include "subsystem/resources/dissolve_state.hpp"
#include "subsystem/resources/game_files.hpp"
#include "subsystem/resources/graph_buff.hpp"
#include "subsystem/resources/prim.hpp"
#include "utils/result.hpp"

namespace zantho {

inline constexpr int kGraphCount = 4096;
inline constexpr uint16_t kMovieGraphId = 4063;
inline constexpr uint16_t kTextGraphBase = 4064;

// The camera position of primitives drawn in 3D.
struct V3dMotionContainer {
  int32_t x = 0, y = 0, z = 0;
};

// What the renderer has uploaded: the generation each slot's GPU texture was made from.
class TextureGenerations {
 public:
  virtual ~TextureGenerations() = default;
  virtual std::optional<uint64_t> uploaded_generation(uint16_t graph_id) const = 0;
};

// The saved visual state covered so far: colours, tree and picture slots.
struct MotionManagerSnapshotV1 {
  std::vector<ColorItem> colors;
  PrimManagerSnapshotV1 prims;
  std::vector<GraphBuffSnapshotV1> graphs;
};

class MotionManager {
 public:
  MotionManager();

  ColorManager color_manager;
  PrimManager prim_manager;
  std::vector<GraphBuff> graphs;
  std::vector<uint16_t> released_graph_ids;
  V3dMotionContainer v3d_motion;
  MainDissolve dissolve;
  SecondDissolve dissolve2;

  void unload_graph(uint16_t id);
  Status load_texture_from_buff(uint16_t id, std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
  void graph_color_tone(uint16_t id, int32_t r, int32_t g, int32_t b, const GameFileReader& files);
  void refresh_prims(uint16_t graph);

  bool prim_hit(int16_t id, bool ignore_own_draw_flag, bool cursor_in, int32_t cursor_x, int32_t cursor_y) const;

  void evict_uploaded_cpu_pixels(const TextureGenerations& textures);
  void restore_evicted_cpu_pixels(const GameFileReader& files, const TextureGenerations& textures);

  MotionManagerSnapshotV1 capture_snapshot_v1() const;
  Status apply_snapshot_v1(const MotionManagerSnapshotV1& snapshot, const GameFileReader& files);

 private:
  bool hit_core(int16_t id, int32_t sx, int32_t sy, int32_t x, int32_t y, std::vector<bool>& expanded) const;
};

}  // namespace zantho
