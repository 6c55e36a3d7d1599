/*
 * Adapts a picture slot object to the gaiji picture interface and converts the registry to and
 * from its stored form. Capture walks every registration, and apply rebuilds each picture from its
 * stored texture through apply_entries.
 */
#include "text/gaiji_picture.hpp"

#include <fmt/format.h>

namespace zantho {

std::optional<GaijiAlphaMask> GraphBuffGaiji::export_alpha_mask() const {
  auto mask = graph_.export_alpha_mask();
  if (!mask) return std::nullopt;
  GaijiAlphaMask out;
  out.width = mask->width;
  out.height = mask->height;
  // Glyph offsets are stored as 16-bit values and meant signed.
  out.offset_x = static_cast<int16_t>(mask->offset_x);
  out.offset_y = static_cast<int16_t>(mask->offset_y);
  out.alpha = std::move(mask->alpha);
  return out;
}

GaijiManagerSnapshotV1 capture_gaiji_snapshot_v1(const GaijiManager& gaiji) {
  GaijiManagerSnapshotV1 out;
  for (const GaijiItem* item : gaiji.entries()) {
    GaijiEntrySnapshotV1 e;
    e.key = item->key;
    e.size = item->size;
    // Pictures of any other type are stored with a default-constructed texture.
    if (const auto* pic = dynamic_cast<const GraphBuffGaiji*>(item->picture.get())) {
      e.texture = pic->graph().capture_snapshot_with_id(0);
    }
    out.push_back(std::move(e));
  }
  return out;
}

Status apply_gaiji_snapshot_v1(GaijiManager& gaiji, const GaijiManagerSnapshotV1& snapshot,
                               const GameFileReader& files) {
  return gaiji.apply_entries(
      snapshot, [&](const GaijiEntrySnapshotV1& e) -> Result<std::shared_ptr<const GaijiPicture>> {
        GraphBuff graph;
        // A failed restore ends apply_entries with that error, tagged with the gaiji key; earlier
        // entries stay registered.
        ZANTHO_CHECK(graph.apply_snapshot_v1(e.texture, files).context(fmt::format("restore gaiji '{}'", e.key)));
        return std::shared_ptr<const GaijiPicture>(std::make_shared<GraphBuffGaiji>(std::move(graph)));
      });
}

}  // namespace zantho
