// A render device that keeps textures as bytes in memory and draws nothing:
// an upload is the copy of the picture into the device's own storage, as a
// driver makes it, and no pixel work runs on the CPU. For benchmarks that time
// the engine's side of a frame without a software GPU's rasterising sharing
// the cores, caches and memory bandwidth with the threads being timed.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "render/render_device.hpp"

namespace zantho::bench {

// Stores w*h*4 zero-initialised bytes; write_rgba8 accepts only a full-size write, so a 64x64
// texture needs exactly 16384 bytes and any other count is an error.
class MemoryTexture final : public render::DeviceTexture {
 public:
  MemoryTexture(uint32_t w, uint32_t h) : w_(w), h_(h), bytes_(size_t(w) * h * 4) {}
  uint32_t width() const override { return w_; }
  uint32_t height() const override { return h_; }
  Status write_rgba8(std::span<const uint8_t> rgba) override {
    if (rgba.size() != bytes_.size()) return Error("texture write: wrong byte count");
    std::memcpy(bytes_.data(), rgba.data(), rgba.size());
    return ok_status();
  }
  // Read by MemoryDevice::read_back_rgba8.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint32_t w_, h_;
  std::vector<uint8_t> bytes_;
};

// Owns one texture of the target's size and hands it out through texture(), which is what lets
// read_back_rgba8 downcast it.
class MemoryTarget final : public render::DeviceTarget {
 public:
  MemoryTarget(uint32_t w, uint32_t h) : texture_(w, h) {}
  uint32_t width() const override { return texture_.width(); }
  uint32_t height() const override { return texture_.height(); }
  render::DeviceTexture& texture() override { return texture_; }
  const render::DeviceTexture& texture() const override { return texture_; }

 private:
  MemoryTexture texture_;
};

class MemoryBuffer final : public render::DeviceBuffer {
 public:
  explicit MemoryBuffer(size_t n) : bytes_(n) {}
  size_t size() const override { return bytes_.size(); }
  Status write(size_t offset, std::span<const uint8_t> b) override {
    // Checks the offset first and then the length against the remaining space, so offset + length
    // is never computed and cannot overflow; with size 100, writing 20 bytes at offset 90 is
    // rejected.
    if (offset > bytes_.size() || b.size() > bytes_.size() - offset) return Error("buffer write out of range");
    std::memcpy(bytes_.data() + offset, b.data(), b.size());
    return ok_status();
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Creating textures, targets and buffers allocates and copies bytes, while pass, draw, copy and
// finish calls return success and do nothing, so only the engine's side of a frame is timed.
class MemoryDevice final : public render::RenderDevice {
 public:
  uint32_t max_texture_size() const override { return 8192; }
  std::string renderer_name() const override { return "memory"; }
  Result<std::unique_ptr<render::DeviceTexture>> create_texture(uint32_t w, uint32_t h, std::span<const uint8_t> rgba,
                                                                bool) override {
    auto t = std::make_unique<MemoryTexture>(w, h);
    // With empty rgba the texture stays zero-filled; otherwise the pixels go through write_rgba8
    // and its size check.
    if (!rgba.empty()) ZANTHO_CHECK(t->write_rgba8(rgba));
    return std::unique_ptr<render::DeviceTexture>(std::move(t));
  }
  Result<std::unique_ptr<render::DeviceTarget>> create_target(uint32_t w, uint32_t h) override {
    return std::unique_ptr<render::DeviceTarget>(std::make_unique<MemoryTarget>(w, h));
  }
  Result<std::unique_ptr<render::DeviceBuffer>> create_vertex_buffer(size_t n) override {
    return std::unique_ptr<render::DeviceBuffer>(std::make_unique<MemoryBuffer>(n));
  }
  // Nothing is copied, so the destination keeps whatever bytes it already had.
  Status copy_target(const render::DeviceTarget&, render::DeviceTarget&) override { return ok_status(); }
  Result<std::vector<uint8_t>> read_back_rgba8(const render::DeviceTarget& t) override {
    // The downcast holds only for targets made by this device, whose texture is always a
    // MemoryTexture.
    return static_cast<const MemoryTexture&>(t.texture()).bytes();
  }
  Status begin_pass(render::DeviceTarget*, std::array<float, 4>, bool) override { return ok_status(); }
  void draw_sprites(const render::DeviceBuffer&, uint32_t, uint32_t, const render::DeviceTexture&,
                    const render::Mat4&, render::Blend) override {}
  void draw_fill(const render::DeviceBuffer&, uint32_t, uint32_t, const render::Mat4&, std::array<float, 4>) override {}
  Status end_pass() override { return ok_status(); }
  Status finish() override { return ok_status(); }
  // Returns a default Mat4 whatever the size, since nothing is drawn with it.
  render::Mat4 ortho_projection(float, float, const render::DeviceTarget*) const override { return render::Mat4{}; }
};

class MemorySurface final : public render::HostSurface {
 public:
  MemorySurface(uint32_t w, uint32_t h) : w_(w), h_(h) {}
  render::RenderDevice& device() override { return device_; }
  uint32_t width() const override { return w_; }
  uint32_t height() const override { return h_; }
  Status resize(uint32_t w, uint32_t h) override {
    w_ = w, h_ = h;
    return ok_status();
  }
  Status present() override { return ok_status(); }
  // A fresh zero buffer of the current size on every call; at 1280x720 that is 3686400 bytes.
  Result<std::vector<uint8_t>> read_back_rgba8() override { return std::vector<uint8_t>(size_t(w_) * h_ * 4); }

 private:
  MemoryDevice device_;
  uint32_t w_, h_;
};

}  // namespace zantho::bench
