// GPU textures made from picture images, and the offscreen render target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pictures/image.hpp"
#include "render/render_device.hpp"

namespace zantho::render {

class GpuTexture {
 public:
  // Refuses zero sizes and sizes beyond the GPU's limit.
  static Result<GpuTexture> new_with_filter(RenderDevice& device, const Image& image, std::string label,
                                            bool nearest);
  GpuTexture(GpuTexture&&) noexcept = default;
  GpuTexture& operator=(GpuTexture&& other) noexcept;
  ~GpuTexture();

  // Rewrites the pixels; false (nothing written) when the size differs.
  bool update_rgba8(const Image& image);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::string& label() const { return label_; }
  const DeviceTexture& texture() const { return *texture_; }

 private:
  GpuTexture(std::unique_ptr<DeviceTexture> texture, std::string label);
  void release();
  std::unique_ptr<DeviceTexture> texture_;
  std::string label_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

class RenderTarget {
 public:
  // Texture size max(texture w, 1) x max(texture h, 1); the quad spans the
  // logical size (at least 1 x 1).
  static Result<RenderTarget> create(RenderDevice& device, uint32_t logical_width, uint32_t logical_height,
                                     uint32_t texture_width, uint32_t texture_height, std::string label);
  RenderTarget(RenderTarget&&) noexcept = default;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  ~RenderTarget();

  uint32_t logical_width() const { return logical_width_; }
  uint32_t logical_height() const { return logical_height_; }
  uint32_t texture_width() const { return target_->width(); }
  uint32_t texture_height() const { return target_->height(); }
  const std::string& label() const { return label_; }
  DeviceTarget& target() { return *target_; }
  const DeviceTarget& target() const { return *target_; }
  // Six vertices covering (0, 0)..(logical size), white, uv (0, 0) top-left.
  const DeviceBuffer& quad() const { return *quad_; }

  // The target's bytes as stored, tight rows, top row first.
  Result<std::vector<uint8_t>> read_back_rgba8(RenderDevice& device) const;

 private:
  RenderTarget() = default;
  void release();
  std::unique_ptr<DeviceTarget> target_;
  std::unique_ptr<DeviceBuffer> quad_;
  std::string label_;
  uint32_t logical_width_ = 0;
  uint32_t logical_height_ = 0;
};

// Six vertices (two triangles) of a w x h quad at the origin with the given colour and uv range.
void append_quad(std::vector<SpriteVertex>& out, float w, float h, std::array<float, 4> color, float u0, float v0,
                 float u1, float v1);

}  // namespace zantho::render
