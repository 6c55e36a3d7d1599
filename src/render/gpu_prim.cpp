/*
 * Turns the primitive tree into one vertex list of textured quads, plus draw items naming the
 * texture and blend for each quad. build resets per-frame state, drops GPU textures whose picture
 * slot is gone, walks the main tree from primitive 0 and adds the dissolve-mask quad. It then
 * records overlay_start, walks the custom-root tree, and grows and fills the single vertex buffer.
 * During the walk, pictures are uploaded on demand and cached by slot generation; failed
 * generations are remembered so they are not retried each frame. draw_items_with_proj merges
 * adjacent matching items into draw calls, and capture_prev_frame keeps the copy that PrevFrame
 * quads sample.
 */
#include "render/gpu_prim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "base/logger.hpp"
#include "render/matrix.hpp"
#include "render/srgb.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::render::gpu_prim";
constexpr int kMaxDepth = 4096;
constexpr int kMaxLinks = 4096;

using render::Mat4;

// Unset, empty, non-digit, longer than 20 characters or out of range for strtoull all give 128;
// both 0 and 1 give 1. For example, "+64" gives 64 and "-5" gives 128.
uint64_t read_hud_max_tiles() {
  const char* v = std::getenv("ZANTHO_HUD_PRIM_TILES_MAX");
  if (!v) return 128;
  std::string s = v;
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 20) return 128;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0) return 128;
  return n <= 1 ? 1 : n;
}

}  // namespace

struct GpuPrimRenderer::Walk {
  render::RenderDevice& device;
  const MotionManager& motion;
  // Per-primitive walk state: 0 not reached, 1 on the current path with its subtree still open, 2
  // finished.
  std::vector<uint8_t> visited = std::vector<uint8_t>(kPrimCount, 0);
};

Result<std::unique_ptr<GpuPrimRenderer>> GpuPrimRenderer::create(render::RenderDevice& device, uint32_t vw,
                                                                 uint32_t vh) {
  std::unique_ptr<GpuPrimRenderer> r(new GpuPrimRenderer());
  r->virtual_width = vw;
  r->virtual_height = vh;
  // A 1x1 white texture that tiles sample, so a tile's colour comes entirely from its vertices.
  Image white = Image::make(1, 1, PixelFormat::Rgba8);
  white.pixels = {255, 255, 255, 255};
  ZANTHO_TRY(auto tex, render::GpuTexture::new_with_filter(device, white, "white_1x1", false));
  r->white_.emplace(std::move(tex));
  ZANTHO_TRY(r->vertex_buffer_,
             device.create_vertex_buffer(size_t{kInitialVertexCapacity} * sizeof(render::SpriteVertex)));
  r->vertex_capacity_ = kInitialVertexCapacity;
  return r;
}

std::optional<uint64_t> GpuPrimRenderer::uploaded_generation(uint16_t id) const {
  auto it = textures_.find(id);
  if (it == textures_.end()) return std::nullopt;
  return it->second.generation;
}

Status GpuPrimRenderer::build(render::RenderDevice& device, const MotionManager& motion) {
  vertices.clear();
  draw_items.clear();
  prev_frame_used = false;
  const char* kelvo_test = std::getenv("KELVO_TEST");
  // The debug HUD tiles are collected only when that variable is exactly "1".
  hud_enabled = kelvo_test && std::string(kelvo_test) == "1";
  hud_max_tiles = hud_enabled ? read_hud_max_tiles() : 0;
  debug_tiles.clear();

  for (auto it = textures_.begin(); it != textures_.end();) {
    const uint16_t id = it->first;
    // An entry is kept only if its slot index exists, the slot is texture_ready, and the slot
    // either still has CPU pixels or is evicted (pixels living only on the GPU). Every other entry
    // is erased.
    const bool keep = id < motion.graphs.size() && motion.graphs[id].texture_ready &&
                      (motion.graphs[id].image || motion.graphs[id].evicted);
    it = keep ? std::next(it) : textures_.erase(it);
  }

  Walk walk{device, motion};
  collect_tree(walk, 0);

  mask_dissolve.prepare(motion);
  if (!mask_dissolve.image) {
    mask_texture_.reset();
  } else {
    const Image& img = *mask_dissolve.image;
    // The mask texture is reused when its version matches; otherwise it is updated in place, and
    // recreated only if that fails. A failed creation leaves no mask texture and no mask quad, so
    // the next build tries again.
    bool current = mask_texture_ && mask_texture_version_ == mask_dissolve.version;
    if (!current && mask_texture_ && mask_texture_->update_rgba8(img)) current = true;
    if (!current) {
      mask_texture_.reset();
      auto tex = render::GpuTexture::new_with_filter(device, img, "dissolve_mask", false);
      if (tex.ok()) {
        mask_texture_.emplace(std::move(tex).value());
      } else {
        ZLOG_ERROR(kTarget, "dissolve mask: {}", tex.error().to_string());
      }
    }
    mask_texture_version_ = mask_dissolve.version;
    if (mask_texture_) {
      // A normal-blend quad over the whole virtual screen with full UVs, placed among the main
      // items.
      emit_sprite_vertices(render::mat4_identity(), {1, 1, 1, 1}, DrawKind::DissolveMask, 0, false,
                           static_cast<float>(virtual_width), static_cast<float>(virtual_height), 0, 0, 1, 1);
    }
  }
  // Items before this index are the main tree's; items from it on belong to the custom-root tree
  // and are drawn after the fades.
  overlay_start = draw_items.size();

  const uint16_t custom_root = motion.prim_manager.custom_root;
  if (custom_root != 0) {
    // The visited marks are cleared so that primitives already drawn in the main tree can be drawn
    // again under the custom root.
    std::fill(walk.visited.begin(), walk.visited.end(), 0);
    collect_tree(walk, static_cast<int16_t>(custom_root));
  }

  if (vertex_capacity_ < vertices.size()) {
    uint64_t cap = std::max<uint64_t>(vertex_capacity_, 1);
    while (cap < vertices.size()) cap = std::min<uint64_t>(cap * 2, UINT32_MAX);
    ZANTHO_TRY(vertex_buffer_, device.create_vertex_buffer(cap * sizeof(render::SpriteVertex)));
    vertex_capacity_ = static_cast<uint32_t>(cap);
  }
  if (!vertices.empty()) {
    ZANTHO_CHECK(vertex_buffer_->write(
        0, std::span(reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(render::SpriteVertex))));
  }
  return ok_status();
}

// A depth-first walk in sibling order. Each child's position is relative to the sum of its
// ancestors' x and y.
void GpuPrimRenderer::collect_tree(Walk& walk, int16_t root) {
  const PrimManager& pm = walk.motion.prim_manager;
  // An explicit stack keeps deep trees off the call stack. An exit entry marks its
  // node done once the whole subtree has been walked.
  struct Entry {
    int16_t node;
    bool exit;
    float bx, by;
    int depth;
  };
  std::vector<Entry> stack{{root, false, 0, 0, 0}};
  std::vector<int16_t> children;
  while (!stack.empty()) {
    // The entry is copied out because the pushes below may reallocate the stack.
    const Entry e = stack.back();
    stack.pop_back();
    if (e.exit) {
      walk.visited[e.node] = 2;
      continue;
    }
    const int16_t id = e.node;
    // Negative ids, such as -1 meaning none, are skipped without a log.
    if (id < 0) continue;
    if (id >= kPrimCount) {
      ZLOG_ERROR(kTarget, "collect_tree: invalid prim_id {}", id);
      continue;
    }
    if (e.depth > kMaxDepth) {
      ZLOG_ERROR(kTarget, "collect_tree: depth overflow at prim_id {}", id);
      continue;
    }
    // State 2 means the node was already finished by another path, so it is drawn once per walk.
    // State 1 means it was reached again while its own subtree is open.
    if (walk.visited[id] == 2) continue;
    if (walk.visited[id] == 1) {
      ZLOG_ERROR(kTarget, "collect_tree: cycle detected at prim_id {}", id);
      continue;
    }
    walk.visited[id] = 1;
    const Prim& node = pm.get_prim_immutable(id);
    // A hidden node hides its whole subtree.
    if (!node.draw_flag) {
      walk.visited[id] = 2;
      continue;
    }
    const float a = node.alpha / 255.0f;

    // Follow the sprite-animation chain to the primitive shown in this place.
    int16_t drawn_id = id;
    bool skip = false;
    int links = 0;
    // Each link in the chain must be valid and visible; a hidden link skips the node together with
    // its children. The chain is capped at 4096 links.
    while (pm.get_prim_immutable(drawn_id).sprt != -1) {
      const int16_t next = pm.get_prim_immutable(drawn_id).sprt;
      if (!prim_id_valid(next)) {
        ZLOG_ERROR(kTarget, "collect_tree: invalid sprt id {} under prim_id {}", next, id);
        skip = true;
        break;
      }
      if (!pm.get_prim_immutable(next).draw_flag) {
        skip = true;
        break;
      }
      drawn_id = next;
      if (++links >= kMaxLinks) {
        ZLOG_ERROR(kTarget, "collect_tree: sprt chain loops under prim_id {}", id);
        skip = true;
        break;
      }
    }
    if (skip) {
      walk.visited[id] = 2;
      continue;
    }
    // The walked node supplies the position and alpha; the drawn primitive supplies the type,
    // attributes and children.
    const Prim& drawn = pm.get_prim_immutable(drawn_id);
    if (trace_prims) {
      ZLOG_INFO("zantho::trace",
                "[prim] depth={} prim_id={} draw_id={} parent=({:.2f},{:.2f}) draw_xy=({:.2f},{:.2f}) alpha={:.3f} "
                "type={} attr=0x{:08X}",
                e.depth, id, drawn_id, e.bx, e.by, static_cast<float>(node.x), static_cast<float>(node.y), a,
                prim_type_name(drawn.typ), drawn.attr);
    }
    bool stop = false;
    // draw_prim sets stop when a picture's source rectangle is empty; the node's children are then
    // skipped as well.
    draw_prim(walk, id, node, drawn, e.bx, e.by, a, stop);
    if (stop) {
      walk.visited[id] = 2;
      continue;
    }

    children.clear();
    int16_t c = drawn.first_child;
    while (c != -1) {
      if (!prim_id_valid(c)) {
        ZLOG_ERROR(kTarget, "collect_tree: invalid child id {} under prim_id {}", c, id);
        break;
      }
      if (children.size() >= static_cast<size_t>(kPrimCount)) {
        ZLOG_ERROR(kTarget, "collect_tree: child sibling chain too long (possible cycle) at prim_id {}", id);
        break;
      }
      children.push_back(c);
      c = pm.get_prim_immutable(c).next_sibling;
    }
    // The exit entry is pushed beneath the children, so it pops only after the whole subtree and
    // then marks the node finished.
    stack.push_back({id, true, 0, 0, e.depth});
    const float cbx = e.bx + node.x, cby = e.by + node.y;
    // Children are pushed in reverse so the first sibling pops first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false, cbx, cby, e.depth + 1});
  }
}

void GpuPrimRenderer::draw_prim(Walk& walk, int16_t node_id, const Prim& node, const Prim& drawn, float bx, float by,
                                float a, bool& stop) {
  const MotionManager& mm = walk.motion;
  const float nx = node.x, ny = node.y;
  switch (drawn.typ) {
    case PrimType::PrimTypeTile: {
      // Tile UVs are all 0.5, so every fragment samples the centre of the 1x1 white texture.
      if (drawn.w < 1 || drawn.h < 1) return;
      const ColorItem c = mm.color_manager.tile_color(drawn.tile);
      // Table colours are sRGB bytes like picture pixels: decode them so that
      // the target, which encodes on write, stores the same bytes back.
      const std::array<float, 4> color{render::srgb_to_linear(c.r), render::srgb_to_linear(c.g),
                                       render::srgb_to_linear(c.b), c.a / 255.0f * a};
      emit_sprite_vertices(render::mat4_translate(bx + nx, by + ny), color, DrawKind::White, 0, drawn.blend, drawn.w,
                           drawn.h, 0.5f, 0.5f, 0.5f, 0.5f);
      return;
    }
    case PrimType::PrimTypeSprt: {
      // Texture id -1 shows the previous frame. Without kOwnSource it covers the full virtual
      // screen. Setting prev_frame_used makes capture_prev_frame keep the copy.
      if (drawn.texture_id == -1) {
        const bool own = drawn.attr & prim_attr::kOwnSource;
        const float w = own ? drawn.w : static_cast<float>(virtual_width);
        const float h = own ? drawn.h : static_cast<float>(virtual_height);
        if (!(w > 0 && h > 0 && a > 0)) return;
        const bool own_origin = drawn.attr & prim_attr::kOwnOrigin;
        const float ox = own_origin ? drawn.opx : 0, oy = own_origin ? drawn.opy : 0;
        const Mat4 model = build_draw_model(drawn, mm.v3d_motion, bx, by, nx, ny, 0, 0, ox, oy);
        prev_frame_used = true;
        emit_sprite_vertices(model, {1, 1, 1, a}, DrawKind::PrevFrame, 0, drawn.blend, w, h, 0, 0, 1, 1);
        return;
      }
      // -2 selects the movie slot; other negative or out-of-range ids draw nothing.
      int32_t gid = drawn.texture_id == -2 ? kMovieGraphId : drawn.texture_id;
      if (gid < 0 || gid >= static_cast<int32_t>(mm.graphs.size())) return;
      push_debug_tile(static_cast<uint16_t>(node_id), static_cast<uint16_t>(gid), 0, mm.graphs[gid]);
      draw_picture_prim(walk, drawn, static_cast<uint16_t>(gid), bx, by, nx, ny, a, stop);
      return;
    }
    case PrimType::PrimTypeText: {
      if (drawn.text_index < 0 || drawn.text_index > 31) return;
      // Text indices 0..31 map to consecutive slots starting at kTextGraphBase.
      const uint16_t gid = static_cast<uint16_t>(kTextGraphBase + drawn.text_index);
      const GraphBuff& slot = mm.graphs[gid];
      push_debug_tile(static_cast<uint16_t>(node_id), gid, 1, slot);
      upload_graph_if_needed(walk.device, gid, slot);
      if (!textures_.count(gid)) return;
      const auto [tw, th] = graph_pixel_size(gid, slot);
      if (tw == 0 || th == 0) return;
      std::optional<ClipRect> clip;
      if (drawn.attr & prim_attr::kOwnSource) clip = ClipRect{float(drawn.u), float(drawn.v), float(drawn.w), float(drawn.h)};
      const auto region = slot.text_texture_region(tw, th, clip);
      if (!region) return;
      const bool own_origin = drawn.attr & prim_attr::kOwnOrigin;
      // Without kOwnOrigin, the slot's own u and v act as the pivot.
      const float ox = own_origin ? drawn.opx : slot.u, oy = own_origin ? drawn.opy : slot.v;
      const Mat4 model = build_draw_model(drawn, mm.v3d_motion, bx, by, nx, ny, region->dst_x + slot.offset_x,
                                          region->dst_y + slot.offset_y, ox, oy);
      const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);
      emit_sprite_vertices(model, {1, 1, 1, a}, DrawKind::Picture, gid, drawn.blend, region->dst_w, region->dst_h,
                           region->src_x / ftw, region->src_y / fth, (region->src_x + region->src_w) / ftw,
                           (region->src_y + region->src_h) / fth);
      return;
    }
    case PrimType::PrimTypeSnow:
      draw_snow(walk, node_id, drawn, bx + nx, by + ny, a);
      return;
    default:
      // Groups draw nothing themselves.
      return;
  }
}

namespace {
// A flake's opacity 0..255 from its period through the slot's three stops.
float snow_opacity(const SnowMotion& s, float p) {
  // Piecewise linear through three stops. With min (0, 0), mid (100, 200) and p = 50, the opacity
  // is 100. The value stays at color_min when period_mid <= period_min or p <= period_min, and
  // becomes color_max past period_max. The strict tests keep every division nonzero.
  auto lerp = [](float p0, float v0, float p1, float v1, float p) { return v0 + (v1 - v0) * (p - p0) / (p1 - p0); };
  float value = float(s.color_min);
  if (s.period_mid > s.period_min && p > float(s.period_min)) {
    if (p <= float(s.period_mid)) {
      value = lerp(float(s.period_min), float(s.color_min), float(s.period_mid), float(s.color_mid), p);
    } else if (s.period_max > s.period_mid && p <= float(s.period_max)) {
      value = lerp(float(s.period_mid), float(s.color_mid), float(s.period_max), float(s.color_max), p);
    } else {
      value = float(s.color_max);
    }
  }
  return std::clamp(value, 0.0f, 255.0f);
}
}  // namespace

void GpuPrimRenderer::draw_snow(Walk& walk, int16_t node_id, const Prim& drawn, float ox, float oy, float a) {
  const MotionManager& mm = walk.motion;
  const int32_t slot_index = drawn.texture_id;
  // In snow primitives, texture_id holds the snow slot index rather than a picture id.
  if (slot_index < 0 || size_t(slot_index) >= kSnowSlots) return;
  const SnowMotion& s = mm.snow_motions.slots[size_t(slot_index)];
  if (!s.enabled || s.flake_count < 1 || s.graph_base < 0 || s.flake_width < 2 || s.flake_height < 2) return;
  const uint32_t count = s.count();
  const int32_t variants = std::max(s.variants, 1);
  for (uint32_t i = 0; i < count; ++i) {
    // order gives the drawing order; indices beyond the flake array are skipped.
    const uint64_t index = s.order[i];
    if (index >= kSnowFlakeMax) continue;
    const SnowFlake& f = s.flakes[index];
    // The variant picks one of `variants` consecutive slots starting at graph_base: var 7 with 3
    // variants uses graph_base + 1.
    const int64_t gid = int64_t(s.graph_base) + int64_t(f.var % uint32_t(variants));
    if (gid >= int64_t(mm.graphs.size())) continue;
    const GraphBuff& slot = mm.graphs[size_t(gid)];
    // Only the first flake records a debug tile for the primitive.
    if (i == 0) push_debug_tile(static_cast<uint16_t>(node_id), static_cast<uint16_t>(gid), 2, slot);
    upload_graph_if_needed(walk.device, static_cast<uint16_t>(gid), slot);
    if (!textures_.count(static_cast<uint16_t>(gid))) continue;
    const auto [tw, th] = graph_pixel_size(static_cast<uint16_t>(gid), slot);
    if (tw == 0 || th == 0) continue;
    // A period of 500 draws flakes at twice their size and 2000 at half; a period of 0 or less
    // keeps size 1.
    const float scale = f.period > 0 ? 1000.0f / f.period : 1.0f;
    // The sampled size is flake_width - 1, capped at tw - 1: a width of 16 on a 32-pixel texture
    // samples 15 pixels with UV 15/32.
    const float fw = float(std::max<int64_t>(std::min<int64_t>(s.flake_width - 1, int64_t(tw) - 1), 0));
    const float fh = float(std::max<int64_t>(std::min<int64_t>(s.flake_height - 1, int64_t(th) - 1), 0));
    const float w = scale * fw, h = scale * fh;
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) continue;
    const float alpha = a * snow_opacity(s, f.period) / 255.0f;
    // The flake quad is centred on the flake's x and y.
    const Mat4 model = render::mat4_translate(ox + f.x - w / 2, oy + f.y - h / 2);
    emit_sprite_vertices(model, {1, 1, 1, alpha}, DrawKind::Picture, static_cast<uint16_t>(gid), drawn.blend, w, h, 0,
                         0, fw / float(tw), fh / float(th));
  }
}

void GpuPrimRenderer::draw_picture_prim(Walk& walk, const Prim& drawn, uint16_t gid, float bx, float by, float nx,
                                        float ny, float a, bool& stop) {
  const MotionManager& mm = walk.motion;
  const GraphBuff& slot = mm.graphs[gid];
  upload_graph_if_needed(walk.device, gid, slot);
  if (!textures_.count(gid)) return;
  const auto [tw, th] = graph_pixel_size(gid, slot);
  if (tw == 0 || th == 0) return;
  int32_t w = slot.width, h = slot.height, sx = 0, sy = 0, ex = 0, ey = 0;
  if (drawn.attr & prim_attr::kOwnSource) {
    w = drawn.w < 1 ? slot.width : drawn.w;
    h = drawn.h < 1 ? slot.height : drawn.h;
    // Source coordinates are measured from the slot's offset, where the texture pixels begin. With
    // offset_x 10 and u 4, du is -6: the width shrinks by 6, the quad moves 6 pixels right (ex)
    // and sampling starts at x 0. With u 14, sampling starts at sx 4.
    const int32_t du = drawn.u - static_cast<int32_t>(slot.offset_x);
    const int32_t dv = drawn.v - static_cast<int32_t>(slot.offset_y);
    if (du < 0) {
      w += du;
      ex = -du;
    } else {
      sx = du;
    }
    if (dv < 0) {
      h += dv;
      ey = -dv;
    } else {
      sy = dv;
    }
    // The width and height are clipped so the sampled rectangle ends inside the texture.
    w = std::min<int32_t>(w, static_cast<int32_t>(tw) - sx);
    h = std::min<int32_t>(h, static_cast<int32_t>(th) - sy);
  }
  if (w <= 0 || h <= 0) {
    stop = true;
    return;
  }
  const bool own_origin = drawn.attr & prim_attr::kOwnOrigin;
  const float ox = own_origin ? drawn.opx : slot.u, oy = own_origin ? drawn.opy : slot.v;
  const Mat4 model = build_draw_model(drawn, mm.v3d_motion, bx, by, nx, ny, float(slot.offset_x + ex),
                                      float(slot.offset_y + ey), ox, oy);
  const float ftw = static_cast<float>(tw), fth = static_cast<float>(th);
  emit_sprite_vertices(model, {1, 1, 1, a}, DrawKind::Picture, gid, drawn.blend, float(w), float(h), sx / ftw,
                       sy / fth, (sx + w) / ftw, (sy + h) / fth);
}

Mat4 GpuPrimRenderer::build_draw_model(const Prim& drawn, const V3dMotionContainer& cam, float bx, float by, float nx,
                                       float ny, float qx, float qy, float ox, float oy) const {
  using namespace render;
  // Rotation is in tenths of a degree, applied negated: 900 gives -pi/2.
  const float theta = static_cast<float>(-2.0 * std::numbers::pi * drawn.rotation / 3600.0);
  // The quad starts at (qx, qy) in slot space and is shifted so the pivot (ox, oy) sits at 0
  // before rotation and scale.
  const Mat4 local = mat4_mul(mat4_rotate_z(theta), mat4_translate(qx - ox, qy - oy));
  if (!(drawn.attr & prim_attr::k3d)) {
    const Mat4 scale = mat4_scale(drawn.factor_x / 1000.0f, drawn.factor_y / 1000.0f);
    // Factors are per mille, so 1000 is unscaled. With no rotation and factors of 1000, the quad's
    // corner lands at bx + nx + qx.
    return mat4_mul(mat4_translate(bx + nx + ox, by + ny + oy), mat4_mul(scale, local));
  }
  // 3D path: near-zero factors become 1 and a near-zero depth becomes 1. The scale is factor /
  // depth, the camera offset is scaled by 1000 / factor, and the result is centred on the virtual
  // screen.
  float fx = drawn.factor_x, fy = drawn.factor_y;
  if (std::fabs(fx) < 1e-6f) fx = 1;
  if (std::fabs(fy) < 1e-6f) fy = 1;
  float d = static_cast<float>(drawn.z) - static_cast<float>(cam.z);
  if (std::fabs(d) < 0.001f) d = 1;
  const Mat4 k = mat4_scale(fx / d, fy / d);
  const Mat4 place = mat4_translate(bx + nx - cam.x * 1000.0f / fx, by + ny - cam.y * 1000.0f / fy);
  return mat4_mul(mat4_translate(virtual_width / 2.0f, virtual_height / 2.0f), mat4_mul(k, mat4_mul(place, local)));
}

void GpuPrimRenderer::emit_sprite_vertices(const Mat4& model, std::array<float, 4> c, DrawKind kind,
                                           uint16_t picture_id, bool additive, float w, float h, float u0, float v0,
                                           float u1, float v1) {
  const auto p00 = render::mat4_apply(model, 0, 0), pw0 = render::mat4_apply(model, w, 0);
  const auto p0h = render::mat4_apply(model, 0, h), pwh = render::mat4_apply(model, w, h);
  const uint32_t first = static_cast<uint32_t>(vertices.size());
  auto put = [&](const std::array<float, 3>& p, float u, float v) {
    vertices.push_back({p[0], p[1], p[2], c[0], c[1], c[2], c[3], u, v});
  };
  // Two triangles, (0,h),(0,0),(w,h) and (w,h),(0,0),(w,0), give one draw item spanning 6
  // vertices.
  put(p0h, u0, v1);
  put(p00, u0, v0);
  put(pwh, u1, v1);
  put(pwh, u1, v1);
  put(p00, u0, v0);
  put(pw0, u1, v0);
  draw_items.push_back(DrawItem{kind, picture_id, first, first + 6, static_cast<uint8_t>(additive ? 1 : 0)});
}

void GpuPrimRenderer::upload_graph_if_needed(render::RenderDevice& device, uint16_t id, const GraphBuff& slot) {
  // Without CPU pixels nothing is uploaded; an evicted slot keeps its existing GPU texture.
  if (!slot.image) return;
  auto it = textures_.find(id);
  if (it != textures_.end() && it->second.generation == slot.generation) return;
  // A generation that already failed is not retried until the slot's generation changes.
  if (auto f = failed_uploads_.find(id); f != failed_uploads_.end() && f->second == slot.generation) return;
  if (it != textures_.end() && slot.load_kind == GraphBuffLoadKind::RawRgba &&
      it->second.texture.update_rgba8(*slot.image)) {
    it->second.generation = slot.generation;
    return;
  }
  // Gaiji slots and text slots use nearest filtering; all other slots use the default filter.
  const bool nearest = slot.load_kind == GraphBuffLoadKind::Gaiji || id >= kTextGraphBase;
  auto tex = render::GpuTexture::new_with_filter(device, *slot.image, fmt::format("graph_{}", id), nearest);
  if (!tex.ok()) {
    // Refused (zero size, beyond the GPU limit, out of memory): not drawn, logged once.
    ZLOG_ERROR(kTarget, "upload of picture {} failed: {}", id, tex.error().to_string());
    failed_uploads_[id] = slot.generation;
    // The erase stops a texture from an older generation being drawn in place of the refused one.
    textures_.erase(id);
    return;
  }
  failed_uploads_.erase(id);
  textures_.insert_or_assign(id, GraphGpuEntry{std::move(tex).value(), slot.generation});
}

// Evicted slots report their GPU texture's size. A size of 0 x 0 makes callers skip the draw.
std::pair<uint32_t, uint32_t> GpuPrimRenderer::graph_pixel_size(uint16_t id, const GraphBuff& slot) const {
  if (slot.image) return {slot.image->width, slot.image->height};
  if (slot.evicted) {
    auto it = textures_.find(id);
    if (it != textures_.end()) return {it->second.texture.width(), it->second.texture.height()};
  }
  return {0, 0};
}

void GpuPrimRenderer::push_debug_tile(uint16_t prim_id, uint16_t picture_id, uint8_t kind, const GraphBuff& slot) {
  // At most one tile per primitive, up to hud_max_tiles, checked by a linear search.
  if (!hud_enabled || debug_tiles.size() >= hud_max_tiles) return;
  for (const auto& t : debug_tiles) {
    if (t.prim_id == prim_id) return;
  }
  debug_tiles.push_back(DebugPrimTile{slot.generation, prim_id, picture_id, slot.width, slot.height, slot.r_value,
                                      slot.g_value, slot.b_value, kind, static_cast<uint8_t>(slot.texture_ready),
                                      slot.image.has_value()});
}

void GpuPrimRenderer::draw_items_with_proj(render::RenderDevice& device, const Mat4& proj,
                                           std::span<const DrawItem> items) const {
  // Consecutive items with the same texture and blending go out as one draw.
  size_t i = 0;
  while (i < items.size()) {
    const DrawItem& first = items[i];
    size_t j = i + 1;
    // Items merge only when kind, picture and blend match and their vertex ranges touch. Three
    // quads of picture 5 at vertices 0-6, 6-12 and 12-18 become one 18-vertex draw.
    while (j < items.size() && items[j].kind == first.kind && items[j].picture_id == first.picture_id &&
           items[j].additive == first.additive && items[j].first_vertex == items[j - 1].end_vertex) {
      ++j;
    }
    const render::DeviceTexture* tex = nullptr;
    switch (first.kind) {
      case DrawKind::Picture: {
        auto it = textures_.find(first.picture_id);
        if (it != textures_.end()) tex = &it->second.texture.texture();
        break;
      }
      case DrawKind::White: tex = &white_->texture(); break;
      case DrawKind::DissolveMask:
        if (mask_texture_) tex = &mask_texture_->texture();
        break;
      case DrawKind::PrevFrame:
        if (prev_frame_) tex = &prev_frame_->target().texture();
        break;
    }
    // A run whose texture is missing (failed upload, no mask, no previous frame) is skipped.
    if (tex) {
      device.draw_sprites(*vertex_buffer_, first.first_vertex, items[j - 1].end_vertex - first.first_vertex, *tex,
                          proj, first.additive ? render::Blend::Additive : render::Blend::Normal);
    }
    i = j;
  }
}

Status GpuPrimRenderer::capture_prev_frame(render::RenderDevice& device, const render::RenderTarget& source) {
  // prev_frame_used is set during build, so this call must follow build. When no PrevFrame quad
  // was emitted, the copy is released.
  if (!prev_frame_used) {
    prev_frame_.reset();
    return ok_status();
  }
  // The copy is recreated when any of the four sizes differ, for example after set_hidpi_scale
  // replaced the source.
  if (!prev_frame_ || prev_frame_->logical_width() != source.logical_width() ||
      prev_frame_->logical_height() != source.logical_height() ||
      prev_frame_->texture_width() != source.texture_width() ||
      prev_frame_->texture_height() != source.texture_height()) {
    prev_frame_.reset();
    ZANTHO_TRY(auto t, render::RenderTarget::create(device, source.logical_width(), source.logical_height(),
                                                     source.texture_width(), source.texture_height(),
                                                     "zantho prev frame"));
    prev_frame_.emplace(std::move(t));
  }
  return device.copy_target(source.target(), prev_frame_->target());
}

}  // namespace zantho
