// Capture and apply of the saved visual state. Apply builds the whole new state
// aside (tree, picture slots, parts, dissolve mask) and only then swaps it in,
// so a damaged save never leaves the game half old and half new.
#include <fmt/format.h>

#include <map>
#include <optional>

#include "visual/visual_state.hpp"

namespace zantho {
namespace {

// Serves one file already read, so the picture decode can run apart from the read.
class OneFile final : public GameFileReader {
 public:
  OneFile(std::string_view path, const std::vector<uint8_t>& bytes) : path_(path), bytes_(bytes) {}
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    if (path != path_) return Error(ZanthoError::NotFound, fmt::format("read {}: NotFound", path));
    return bytes_;
  }

 private:
  std::string_view path_;
  const std::vector<uint8_t>& bytes_;
};

// The slot a saved record restores to. A file that cannot be read gives an empty
// slot (tone kept) and a warning; a file that reads but does not decode is an error.
Result<GraphBuff> prepare_graph(const GraphBuffSnapshotV1& saved, const GameFileReader& files, std::string_view what,
                                uint32_t max_side) {
  GraphBuff slot;
  if (!saved.texture_path.empty() && !saved.rgba) {
    auto bytes = files.read_file(saved.texture_path);
    // A picture that is gone refuses the whole load: an empty slot would show
    // a different scene from the one saved.
    if (!bytes.ok())
      return std::move(bytes).error().context(fmt::format("read {}", saved.texture_path)).context(std::string(what));
    ZANTHO_CHECK(
        slot.apply_snapshot_v1(saved, OneFile(saved.texture_path, *bytes), max_side).context(std::string(what)));
    return slot;
  }
  ZANTHO_CHECK(slot.apply_snapshot_v1(saved, files, max_side).context(std::string(what)));
  return slot;
}

// Puts a prepared slot in place with a generation above the old one, so the
// renderer never mistakes it for the texture it already has.
void install_graph(GraphBuff& dst, GraphBuff&& prepared) {
  const uint64_t old = dst.generation;
  const uint64_t own = prepared.generation;
  dst = std::move(prepared);
  dst.generation = old + 1 + own;
}

}  // namespace

MotionManagerSnapshotV1 MotionManager::capture_snapshot_v1() const {
  MotionManagerSnapshotV1 s;
  s.colors.assign(color_manager.colors.begin(), color_manager.colors.end());
  s.prims = prim_manager.capture_snapshot_v1();
  for (int i = 0; i < kTextGraphBase; ++i) {  // text rasters are rebuilt from the text state
    const GraphBuff& g = graphs[static_cast<size_t>(i)];
    if (g.texture_ready || g.image || !g.texture_path.empty()) {
      s.graphs.push_back(g.capture_snapshot_with_id(static_cast<uint16_t>(i)));
    }
  }
  s.text = text_manager.capture_snapshot_v1();
  s.parts = parts_manager.capture_snapshot_v1();
  s.gaiji = capture_gaiji_snapshot_v1(gaiji_manager);
  s.dissolve = dissolve.capture_snapshot_v1();
  s.dissolve2 = dissolve2.capture_snapshot_v1();
  return s;
}

Status MotionManager::apply_snapshot_v1(const MotionManagerSnapshotV1& s, const GameFileReader& files) {
  // Everything that can fail, built aside (the primitive tree in the manager's
  // own spare table).
  ZANTHO_CHECK(prim_manager.prepare_snapshot_v1(s.prims));
  std::map<uint16_t, GraphBuff> restored;
  for (const auto& gs : s.graphs) {
    if (gs.id >= kGraphCount) continue;
    ZANTHO_TRY(GraphBuff slot,
               prepare_graph(gs, files, fmt::format("restore picture slot {}", gs.id), max_picture_side));
    restored.insert_or_assign(gs.id, std::move(slot));
  }
  // The text slots are checked here and restored in place below: they keep their
  // runtime state (print waiters, scale) across a load, and the read-text table
  // is copied into the storage it already has.
  ZANTHO_CHECK(TextManager::validate_snapshot_v1(s.text));
  ZANTHO_TRY(PartsManager parts, PartsManager::from_snapshot_v1(s.parts, files, max_picture_side));
  GaijiManager gaiji;
  ZANTHO_CHECK(apply_gaiji_snapshot_v1(gaiji, s.gaiji, files));
  std::optional<GraphBuff> mask;
  const GraphBuffSnapshotV1& ms = s.dissolve.mask;
  if (ms.texture_ready || ms.rgba || !ms.texture_path.empty()) {
    ZANTHO_TRY(GraphBuff m, prepare_graph(ms, files, "restore dissolve mask", max_picture_side));
    mask = std::move(m);
  }
  Prim dissolve_prim;
  dissolve_prim.apply_snapshot_v1(s.dissolve.prim);

  // Nothing below fails.
  color_manager.colors.fill(ColorItem{});
  std::copy_n(s.colors.begin(), std::min<size_t>(s.colors.size(), color_manager.colors.size()),
              color_manager.colors.begin());
  prim_manager.commit_prepared_snapshot();
  if (graphs.size() != kGraphCount) graphs.assign(kGraphCount, GraphBuff{});
  for (size_t i = 0; i < graphs.size(); ++i) {
    auto it = restored.find(static_cast<uint16_t>(i));
    if (it == restored.end()) {
      graphs[i].unload();
    } else {
      install_graph(graphs[i], std::move(it->second));
    }
  }
  (void)text_manager.apply_snapshot_v1(s.text);  // cannot fail: validated above
  parts_manager = std::move(parts);
  gaiji_manager = std::move(gaiji);

  dissolve.dissolve_type =
      s.dissolve.dissolve_type < 4 ? static_cast<DissolveType>(s.dissolve.dissolve_type) : DissolveType::None;
  dissolve.color_id = s.dissolve.color_id;
  dissolve.dur_ms = s.dissolve.dur_ms;
  dissolve.elapsed_ms = s.dissolve.elapsed_ms;
  dissolve.alpha = s.dissolve.alpha;
  dissolve.prim = dissolve_prim;
  if (mask) {
    install_graph(dissolve.mask, std::move(*mask));
  } else {
    dissolve.mask.unload();
  }
  dissolve2.apply_snapshot_v1(s.dissolve2);

  reset_motions();
  return ok_status();
}

void MotionManager::reset_motions() {
  alpha_motions = AlphaMotionContainer{};
  move_motions = MoveMotionContainer{};
  rotation_motions = RotationMotionContainer{};
  scale_motions = ScaleMotionContainer{};
  z_motions = ZMotionContainer{};
  v3d_motion = V3dMotionContainer{};
  sprite_anims.anims.clear();
  snow_motions = SnowMotionContainer{};
}

}  // namespace zantho
