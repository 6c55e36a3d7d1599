// Gaiji pictures held in picture slot objects, and the stored form of the gaiji
// registrations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/gaiji_manager.hpp"
#include "files/game_files.hpp"
#include "pictures/graph_buff.hpp"
#include "base/result.hpp"

namespace zantho {

// A glyph picture decoded into a picture slot object; the layout reads its width
// and its alpha mask.
class GraphBuffGaiji final : public GaijiPicture {
 public:
  explicit GraphBuffGaiji(GraphBuff graph) : graph_(std::move(graph)) {}
  uint32_t width() const override { return graph_.width; }
  std::optional<GaijiAlphaMask> export_alpha_mask() const override;
  const GraphBuff& graph() const { return graph_; }

 private:
  GraphBuff graph_;
};

struct GaijiEntrySnapshotV1 {
  std::string key;
  uint8_t size = 0;
  GraphBuffSnapshotV1 texture;
  bool operator==(const GaijiEntrySnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(key, size, texture)
};
using GaijiManagerSnapshotV1 = std::vector<GaijiEntrySnapshotV1>;

GaijiManagerSnapshotV1 capture_gaiji_snapshot_v1(const GaijiManager& gaiji);
// Rebuilds the registrations, reading each glyph picture again through the game
// files. The first failure is returned; entries before it stay registered.
Status apply_gaiji_snapshot_v1(GaijiManager& gaiji, const GaijiManagerSnapshotV1& snapshot,
                               const GameFileReader& files);

}  // namespace zantho
