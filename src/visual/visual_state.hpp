// Owner of the visual state: picture slots, the primitive tree, the colour
// table, the camera and the dissolve records, with the operations that cross them
// (hit test, upkeep of CPU picture memory, capture and apply of saved state).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "visual/color_manager.hpp"
#include "visual/dissolve_state.hpp"
#include "text/gaiji_picture.hpp"
#include "files/game_files.hpp"
#include "pictures/graph_buff.hpp"
#include "visual/motions/alpha.hpp"
#include "visual/motions/anim.hpp"
#include "visual/motions/lip.hpp"
#include "visual/motions/normal_move.hpp"
#include "visual/motions/rotation_move.hpp"
#include "visual/motions/s2_move.hpp"
#include "visual/snow.hpp"
#include "visual/motions/v3d.hpp"
#include "visual/motions/z_move.hpp"
#include "visual/parts_manager.hpp"
#include "visual/prim.hpp"
#include "text/text_manager.hpp"
#include "files/snapshot_codec.hpp"
#include "base/result.hpp"

namespace zantho {

inline constexpr int kGraphCount = 4096;
inline constexpr uint16_t kMovieGraphId = 4063;
inline constexpr uint16_t kTextGraphBase = 4064;

// What the renderer has uploaded: the generation each slot's GPU texture was made from.
class TextureGenerations {
 public:
  virtual ~TextureGenerations() = default;
  virtual std::optional<uint64_t> uploaded_generation(uint16_t graph_id) const = 0;
};

// The saved visual state, stored field by field in this order with no version.
struct MotionManagerSnapshotV1 {
  std::vector<ColorItem> colors;
  PrimManagerSnapshotV1 prims;
  std::vector<GraphBuffSnapshotV1> graphs;
  TextManagerSnapshotV1 text;
  PartsManagerSnapshotV1 parts;
  GaijiManagerSnapshotV1 gaiji;
  Dissolve1SnapshotV1 dissolve;
  Dissolve2SnapshotV1 dissolve2;
  bool operator==(const MotionManagerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(colors, prims, graphs, text, parts, gaiji, dissolve, dissolve2)
};

class MotionManager {
 public:
  MotionManager();

  AlphaMotionContainer alpha_motions;
  MoveMotionContainer move_motions;
  RotationMotionContainer rotation_motions;
  ScaleMotionContainer scale_motions;
  ZMotionContainer z_motions;
  SnowMotionContainer snow_motions;
  SpriteAnimContainer sprite_anims;
  V3dMotionContainer v3d_motion;
  LipMotionContainer lip_motions;
  ColorManager color_manager;
  PrimManager prim_manager;
  PartsManager parts_manager;
  GaijiManager gaiji_manager;
  std::vector<GraphBuff> graphs;
  std::vector<uint16_t> released_graph_ids;
  TextManager text_manager;
  MainDissolve dissolve;
  SecondDissolve dissolve2;
  // The widest and tallest picture the render device can draw, which the
  // script's picture, mask and parts loads and a saved state's picture files
  // refuse to exceed; 0 without a device (no limit).
  uint32_t max_picture_side = 0;

  // One frame of the main dissolve (kDissolveSkipDelta in a skipping frame).
  void tick_dissolve(uint32_t delta_ms);
  // Advances the parts timers (a negative delta finishes them all) and draws
  // the entries of those that finished.
  void update_parts_motions(int64_t delta_ms, const GameFileReader& files);
  // Draws entry `entry` of parts item `parts_id` into its destination picture slot.
  Status draw_parts_to_texture(uint8_t parts_id, uint32_t entry, const GameFileReader& files);
  // Bit n set when text slot n is shown by a primitive that is fading out.
  uint32_t text_slots_with_active_fadeout() const;
  // One frame of text reveal (a negative delta shows every slot at once), then the
  // upload of every slot not fading out. click is the frame's left-button press,
  // which releases click waits. Returns the threads whose synchronous print is done.
  std::vector<uint32_t> update_text_reveal(int64_t delta_ms, int32_t default_speed, const FontEnumerator& fonts,
                                           bool click = false);
  // Re-rasterises text slot `slot` when needed (always with force) and loads the
  // result into picture slot 4064 + slot; nothing for a slot in `mask` (fading out).
  Status text_upload_slot_unless_fading(uint32_t slot, const FontEnumerator& fonts, bool force, uint32_t mask);
  // Decodes a one-bit glyph picture and registers it under (key, size).
  Status set_gaiji(std::string key, uint8_t size, std::string_view path, std::span<const uint8_t> bytes);
  std::string debug_dump_motion_state(uint64_t max_entries) const;

  void unload_graph(uint16_t id);
  Status load_texture_from_buff(uint16_t id, std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
  void graph_color_tone(uint16_t id, int32_t r, int32_t g, int32_t b, const GameFileReader& files);
  void refresh_prims(uint16_t graph);

  bool prim_hit(int16_t id, bool ignore_own_draw_flag, bool cursor_in, int32_t cursor_x, int32_t cursor_y) const;

  void evict_uploaded_cpu_pixels(const TextureGenerations& textures);
  void restore_evicted_cpu_pixels(const GameFileReader& files, const TextureGenerations& textures);

  MotionManagerSnapshotV1 capture_snapshot_v1() const;
  // Reads and decodes every picture the snapshot needs before it changes
  // anything: a damaged picture or snapshot is refused with the state untouched;
  // a picture file that cannot be read leaves its slot empty, with a warning.
  Status apply_snapshot_v1(const MotionManagerSnapshotV1& snapshot, const GameFileReader& files);
  // Drops every running motion, sprite animation and snow effect and centres the
  // camera; lip slots stay registered.
  void reset_motions();

 private:
  bool hit_core(int16_t id, int32_t sx, int32_t sy, int32_t x, int32_t y, std::vector<bool>& expanded) const;
};

}  // namespace zantho
