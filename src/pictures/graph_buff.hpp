// One picture slot: CPU pixels, where they came from, geometry, colour tone and
// a generation counter by which the renderer knows its GPU copy is stale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/game_files.hpp"
#include "pictures/image.hpp"
#include "files/snapshot_codec.hpp"
#include "base/result.hpp"

namespace zantho {

enum class GraphBuffLoadKind : uint8_t { None = 0, Picture = 1, Mask = 2, Gaiji = 3, RawRgba = 4 };
inline constexpr uint32_t kGraphBuffLoadKindCount = 5;
// Stored as its u32 index; an index of 5 or more is refused.
bool snapshot_decode(snapshot_codec::Decoder& d, GraphBuffLoadKind& kind);

struct GraphBuffSnapshotV1 {
  uint16_t id = 0;
  uint8_t r_value = 0;
  uint8_t g_value = 0;
  uint8_t b_value = 0;
  bool texture_ready = false;
  std::string texture_path;
  int16_t offset_x = 0;
  int16_t offset_y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int16_t display_width = 0;
  int16_t display_height = 0;
  int16_t u = 0;
  int16_t v = 0;
  GraphBuffLoadKind load_kind = GraphBuffLoadKind::None;
  std::optional<std::vector<uint8_t>> rgba;
  bool operator==(const GraphBuffSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(id, r_value, g_value, b_value, texture_ready, texture_path, offset_x, offset_y, width, height,
                         display_width, display_height, u, v, load_kind, rgba)
};

struct TextRegion {
  float dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
  float src_x = 0, src_y = 0, src_w = 0, src_h = 0;
};

struct AlphaMask {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t offset_x = 0;
  uint16_t offset_y = 0;
  std::vector<uint8_t> alpha;
};

struct ClipRect {
  float x = 0, y = 0, width = 0, height = 0;
};

class GraphBuff {
 public:
  std::optional<Image> image;
  std::string texture_path;
  std::optional<std::vector<uint64_t>> alpha_hit_mask;
  uint32_t hit_mask_width = 0;
  uint32_t hit_mask_height = 0;
  uint64_t generation = 0;
  float scale = 0;
  uint16_t offset_x = 0;
  uint16_t offset_y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t display_width = 0;
  uint16_t display_height = 0;
  uint16_t u = 0;
  uint16_t v = 0;
  uint16_t raster_origin_x = 0;
  uint16_t raster_origin_y = 0;
  bool texture_ready = false;
  bool pristine = false;
  bool pixels_modified = false;
  bool evicted = false;
  GraphBuffLoadKind load_kind = GraphBuffLoadKind::None;
  uint8_t r_value = 0;
  uint8_t g_value = 0;
  uint8_t b_value = 0;

  // File loads from a picture file's bytes; errors name the path. A picture
  // wider or taller than `max_side` (when not 0) is refused before unpacking.
  Status load_texture(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side = 0);
  Status load_mask(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side = 0);
  Status load_gaiji_fontface_glyph(std::string_view path, std::span<const uint8_t> bytes);

  Status load_from_owned_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, uint32_t display_width,
                              uint32_t display_height, uint32_t raster_origin_x, uint32_t raster_origin_y,
                              float scale);
  Status load_text_from_buff_ref_with_display_size(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                                   uint32_t display_width, uint32_t display_height,
                                                   uint32_t raster_origin_x, uint32_t raster_origin_y, float scale);
  static Status validate_raw_rgba_size(uint64_t length, uint32_t width, uint32_t height, uint32_t display_width,
                                       uint32_t display_height, uint32_t raster_origin_x, uint32_t raster_origin_y);

  void unload();
  void set_color_tone(int32_t r, int32_t g, int32_t b);
  void evict_cpu_pixels();
  Status ensure_cpu_pixels(const GameFileReader& files);

  std::optional<AlphaMask> export_alpha_mask() const;
  std::optional<TextRegion> text_texture_region(uint32_t raster_width, uint32_t raster_height,
                                                std::optional<ClipRect> clip) const;

  GraphBuffSnapshotV1 capture_snapshot_with_id(uint16_t id) const;
  // A picture file the snapshot names is refused, as a load is, when it is
  // wider or taller than `max_side` (when not 0).
  Status apply_snapshot_v1(const GraphBuffSnapshotV1& snapshot, const GameFileReader& files, uint32_t max_side = 0);

  // The hit-mask bit of pixel (x, y) of an evicted slot.
  bool hit_mask_bit(uint32_t x, uint32_t y) const;

 private:
  enum class FileLoad { Picture, Mask, Gaiji };
  Status load_file(FileLoad kind, std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side);
  void finish_raw_load(uint32_t width, uint32_t height, uint32_t display_width, uint32_t display_height,
                       uint32_t raster_origin_x, uint32_t raster_origin_y, float scale);
};

// Copies a source rectangle into dst at (dx, dy), overwriting, clipped to dst.
Status copy_rect_clipped(const Image& src, uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh, Image& dst, int32_t dx,
                         int32_t dy);

}  // namespace zantho
