/*
 * Keeps a texture and a quad matching the last picture uploaded. A picture of the same size is
 * written into the existing texture. A new size frees both and creates a new pair. overlay() only
 * reports a pair when both exist.
 */
#include "screens/screen_overlay.hpp"

#include <vector>

#include "render/gpu_texture.hpp"

namespace zantho::screens {

Status ScreenOverlay::upload(render::RenderDevice& device, std::span<const uint8_t> rgba, uint32_t width,
                             uint32_t height) {
  // The picture must be exactly width*height*4 bytes.
  if (rgba.size() != size_t{width} * height * 4) return Error("built-in screen: picture size mismatch");
  if (texture_ && width == width_ && height == height_) return texture_->write_rgba8(rgba);
  // The old pair is released first, and the new one is stored only after both objects exist and
  // the quad is written.
  texture_.reset();
  quad_.reset();
  ZANTHO_TRY(auto texture, device.create_texture(width, height, rgba, true));
  std::vector<render::SpriteVertex> quad;
  // A white tint and UVs from 0 to 1 show the texture unchanged over width x height.
  render::append_quad(quad, float(width), float(height), {1, 1, 1, 1}, 0, 0, 1, 1);
  ZANTHO_TRY(auto buffer, device.create_vertex_buffer(quad.size() * sizeof(render::SpriteVertex)));
  ZANTHO_CHECK(buffer->write(
      0, std::span(reinterpret_cast<const uint8_t*>(quad.data()), quad.size() * sizeof(render::SpriteVertex))));
  texture_ = std::move(texture);
  quad_ = std::move(buffer);
  width_ = width;
  height_ = height;
  return ok_status();
}

std::optional<render::SurfaceOverlay> ScreenOverlay::overlay() const {
  if (!texture_ || !quad_) return std::nullopt;
  return render::SurfaceOverlay{quad_.get(), texture_.get()};
}

}  // namespace zantho::screens
