// Turns the primitive tree into one vertex list and a list of draw items each
// frame, keeps the picture slots' GPU textures in step with their generations,
// keeps a copy of the previous frame, and draws the items.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/mask_dissolve.hpp"
#include "visual/visual_state.hpp"
#include "render/gpu_texture.hpp"
#include "render/render_device.hpp"

namespace zantho {

enum class DrawKind : uint16_t { Picture = 0, White = 1, DissolveMask = 2, PrevFrame = 3 };

struct DrawItem {
  DrawKind kind = DrawKind::Picture;
  uint16_t picture_id = 0;
  uint32_t first_vertex = 0;
  uint32_t end_vertex = 0;
  uint8_t additive = 0;
};

struct DebugPrimTile {
  uint64_t generation = 0;
  uint16_t prim_id = 0;
  uint16_t picture_id = 0;
  uint16_t width = 0, height = 0;
  uint8_t r_value = 0, g_value = 0, b_value = 0;
  uint8_t kind = 0;  // 0 sprite, 1 text, 2 snow
  uint8_t texture_ready = 0;
  bool has_cpu_pixels = false;
};

struct GraphGpuEntry {
  render::GpuTexture texture;
  uint64_t generation = 0;
};

class GpuPrimRenderer : public TextureGenerations {
 public:
  static constexpr uint32_t kInitialVertexCapacity = 6144;

  static Result<std::unique_ptr<GpuPrimRenderer>> create(render::RenderDevice& device, uint32_t virtual_width,
                                                          uint32_t virtual_height);

  // The per-frame pass: vertices and draw items from the tree. Malformed tree
  // shapes are logged and skipped; a GPU failure to hold the vertices is returned.
  Status build(render::RenderDevice& device, const MotionManager& motion);
  // Draws items with the given projection inside an open pass.
  void draw_items_with_proj(render::RenderDevice& device, const render::Mat4& projection,
                            std::span<const DrawItem> items) const;
  // Called before the virtual pass: keeps a copy of what `source` holds (the frame
  // drawn last time) while a sprite shows the previous frame.
  Status capture_prev_frame(render::RenderDevice& device, const render::RenderTarget& source);

  void remove_texture(uint16_t picture_id) { textures_.erase(picture_id); }
  std::optional<uint64_t> uploaded_generation(uint16_t graph_id) const override;

  std::span<const DrawItem> main_items() const { return std::span(draw_items).first(overlay_start); }
  std::span<const DrawItem> overlay_items() const { return std::span(draw_items).subspan(overlay_start); }

  MaskDissolveFrame mask_dissolve;
  std::vector<render::SpriteVertex> vertices;
  std::vector<DrawItem> draw_items;
  std::vector<DebugPrimTile> debug_tiles;
  uint32_t virtual_width = 0;
  uint32_t virtual_height = 0;
  size_t overlay_start = 0;
  bool prev_frame_used = false;
  bool hud_enabled = false;
  // The render trace switch (set by the host from its trace settings): logs every drawn node.
  bool trace_prims = false;
  uint64_t hud_max_tiles = 0;

 private:
  GpuPrimRenderer() = default;

  struct Walk;
  void collect_tree(Walk& walk, int16_t root);
  void draw_prim(Walk& walk, int16_t node_id, const Prim& node, const Prim& drawn, float bx, float by, float a,
                 bool& stop_subtree);
  render::Mat4 build_draw_model(const Prim& drawn, const V3dMotionContainer& camera, float bx, float by, float nx,
                                float ny, float qx, float qy, float ox, float oy) const;
  void emit_sprite_vertices(const render::Mat4& model, std::array<float, 4> color, DrawKind kind, uint16_t picture_id,
                            bool additive, float w, float h, float u0, float v0, float u1, float v1);
  void upload_graph_if_needed(render::RenderDevice& device, uint16_t id, const GraphBuff& slot);
  std::pair<uint32_t, uint32_t> graph_pixel_size(uint16_t id, const GraphBuff& slot) const;
  void push_debug_tile(uint16_t prim_id, uint16_t picture_id, uint8_t kind, const GraphBuff& slot);
  void draw_snow(Walk& walk, int16_t node_id, const Prim& drawn, float ox, float oy, float a);
  void draw_picture_prim(Walk& walk, const Prim& drawn, uint16_t picture_id, float bx, float by, float nx, float ny,
                         float a, bool& stop_subtree);

  std::unordered_map<uint16_t, GraphGpuEntry> textures_;
  std::unordered_map<uint16_t, uint64_t> failed_uploads_;  // generation that could not be uploaded
  std::optional<render::GpuTexture> white_;
  std::optional<render::GpuTexture> mask_texture_;
  uint64_t mask_texture_version_ = 0;
  std::optional<render::RenderTarget> prev_frame_;
  std::unique_ptr<render::DeviceBuffer> vertex_buffer_;
  uint32_t vertex_capacity_ = 0;
};

}  // namespace zantho
