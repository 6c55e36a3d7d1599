// The overlay of a mask dissolve: an RGBA image laid over the new scene whose
// alpha follows the mask and the dissolve's progress. Rebuilt only on change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pictures/image.hpp"
#include "visual/visual_state.hpp"

namespace zantho {

class MaskDissolveFrame {
 public:
  std::optional<Image> image;
  std::vector<uint8_t> mask_values;
  std::optional<std::string> cached_path;
  uint64_t cached_generation = 0;
  bool cached_with_snapshot = false;
  uint32_t cached_snapshot_serial = 0;
  uint32_t snapshot_serial = 0;
  std::optional<std::vector<uint8_t>> snapshot_rgba;
  uint32_t snapshot_width = 0;
  uint32_t snapshot_height = 0;
  uint64_t version = 0;
  uint16_t table_key = 0;

  // Stores the screen a dissolve starts from (tight RGBA8 rows); ignored unless
  // the bytes cover width x height.
  void store_snapshot(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, uint32_t serial);
  // True when the frame loop should read back a new snapshot for this dissolve.
  bool needs_snapshot(const MainDissolve& dissolve) const;

  void prepare(const MotionManager& motion);

 private:
  void clear();
};

}  // namespace zantho
