/*
 * Wraps device textures and offscreen targets so each live one is counted in the mem_stats totals,
 * adding width x height x 4 bytes on creation and taking them back once on release, destruction or
 * move-assignment. Textures are built from images converted to RGBA8 when needed and can later be
 * rewritten in place at the same size. Render targets pair a device target with a prebuilt quad
 * buffer that spans their logical size, built from the two-triangle layout of append_quad.
 */
#include "render/gpu_texture.hpp"

#include <algorithm>
#include <cstring>

#include "render/mem_stats.hpp"

namespace zantho::render {

// The initializer reads width and height from texture_ after it is moved in, which works only
// because texture_ is declared before width_ and height_.
GpuTexture::GpuTexture(std::unique_ptr<DeviceTexture> texture, std::string label)
    : texture_(std::move(texture)), label_(std::move(label)), width_(texture_->width()), height_(texture_->height()) {
  mem_stats::TEXTURES_MADE += 1;
  mem_stats::TEXTURES += 1;
  mem_stats::TEXTURE_BYTES += uint64_t{width_} * height_ * 4;
}

GpuTexture::~GpuTexture() { release(); }

void GpuTexture::release() {
  if (!texture_) return;  // moved from
  mem_stats::TEXTURES -= 1;
  mem_stats::TEXTURE_BYTES -= uint64_t{width_} * height_ * 4;
  texture_.reset();
}

GpuTexture& GpuTexture::operator=(GpuTexture&& other) noexcept {
  if (this != &other) {
    // The current texture is released first so its bytes leave the counters before the other's
    // texture is taken over; the source is left empty, so its destructor subtracts nothing.
    release();
    texture_ = std::move(other.texture_);
    label_ = std::move(other.label_);
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

Result<GpuTexture> GpuTexture::new_with_filter(RenderDevice& device, const Image& image, std::string label,
                                               bool nearest) {
  const Image* rgba = &image;
  Image converted;
  if (image.format != PixelFormat::Rgba8) {
    converted = image.to_rgba8();
    rgba = &converted;
  }
  auto tex = device.create_texture(rgba->width, rgba->height, rgba->pixels, nearest);
  if (!tex.ok()) return std::move(tex).error().context(label);
  return GpuTexture(std::move(tex).value(), std::move(label));
}

bool GpuTexture::update_rgba8(const Image& image) {
  // A size mismatch returns before any write, so the old pixels stay; changing size needs a new
  // texture.
  if (image.width != width_ || image.height != height_) return false;
  if (image.format == PixelFormat::Rgba8) {
    if (!texture_->write_rgba8(image.pixels).ok()) return false;
  } else {
    if (!texture_->write_rgba8(image.to_rgba8().pixels).ok()) return false;
  }
  // Counts bytes written, with the row size width x 4 capped at UINT32_MAX before multiplying by
  // height; 640 x 480 adds 2560 x 480 = 1228800.
  mem_stats::TEXTURE_WRITES += std::min<uint64_t>(uint64_t{width_} * 4, UINT32_MAX) * height_;
  return true;
}

void append_quad(std::vector<SpriteVertex>& out, float w, float h, std::array<float, 4> c, float u0, float v0,
                 float u1, float v1) {
  const auto [r, g, b, a] = c;
  // Triangles (0,h)-(0,0)-(w,h) and (w,h)-(0,0)-(w,0); v0 sits at y = 0.
  out.push_back({0, h, 0, r, g, b, a, u0, v1});
  out.push_back({0, 0, 0, r, g, b, a, u0, v0});
  out.push_back({w, h, 0, r, g, b, a, u1, v1});
  out.push_back({w, h, 0, r, g, b, a, u1, v1});
  out.push_back({0, 0, 0, r, g, b, a, u0, v0});
  out.push_back({w, 0, 0, r, g, b, a, u1, v0});
}

Result<RenderTarget> RenderTarget::create(RenderDevice& device, uint32_t lw, uint32_t lh, uint32_t tw, uint32_t th,
                                          std::string label) {
  RenderTarget rt;
  // Texture and logical sizes are each raised to at least 1, so a 0 x 0 request still gives a 1 x
  // 1 target and quad.
  auto target = device.create_target(std::max(tw, 1u), std::max(th, 1u));
  if (!target.ok()) return std::move(target).error().context(label);
  rt.target_ = std::move(target).value();
  rt.logical_width_ = std::max(lw, 1u);
  rt.logical_height_ = std::max(lh, 1u);
  std::vector<SpriteVertex> quad;
  append_quad(quad, static_cast<float>(rt.logical_width_), static_cast<float>(rt.logical_height_), {1, 1, 1, 1}, 0,
              0, 1, 1);
  // The quad is built once in logical units, so a target whose texture is larger than its logical
  // size still draws as logical_width x logical_height.
  ZANTHO_TRY(rt.quad_, device.create_vertex_buffer(quad.size() * sizeof(SpriteVertex)));
  ZANTHO_CHECK(rt.quad_->write(0, std::span(reinterpret_cast<const uint8_t*>(quad.data()),
                                            quad.size() * sizeof(SpriteVertex))));
  rt.label_ = std::move(label);
  mem_stats::TARGETS += 1;
  mem_stats::TARGET_BYTES += uint64_t{rt.texture_width()} * rt.texture_height() * 4;
  return rt;
}

RenderTarget::~RenderTarget() { release(); }

void RenderTarget::release() {
  if (!target_) return;  // moved from
  mem_stats::TARGETS -= 1;
  mem_stats::TARGET_BYTES -= uint64_t{target_->width()} * target_->height() * 4;
  target_.reset();
}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
  if (this != &other) {
    release();
    target_ = std::move(other.target_);
    quad_ = std::move(other.quad_);
    label_ = std::move(other.label_);
    logical_width_ = other.logical_width_;
    logical_height_ = other.logical_height_;
  }
  return *this;
}

Result<std::vector<uint8_t>> RenderTarget::read_back_rgba8(RenderDevice& device) const {
  return device.read_back_rgba8(*target_);
}

}  // namespace zantho::render
