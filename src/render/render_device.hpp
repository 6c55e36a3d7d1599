// The small render-device interface the engine draws with. The GL layer under
// src/platform/ implements it; nothing else includes a graphics API header.
//
// Orientation: every texture and offscreen target keeps row 0 as the top row in
// memory. ortho_projection() gives the matrix that maps virtual pixels onto a
// destination so that this holds, whether it is a target or a window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zantho::render {

// Column-major 4x4 matrix.
using Mat4 = std::array<float, 16>;

struct SpriteVertex {
  float x, y, z;
  float r, g, b, a;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 36);

struct FillVertex {
  float x, y, z;
};
static_assert(sizeof(FillVertex) == 12);

enum class Blend : uint8_t { Normal, Additive };

// An sRGB RGBA8 texture: sampling gives linear values.
class DeviceTexture {
 public:
  virtual ~DeviceTexture() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // Replaces all pixels (tight RGBA8 rows, width x height).
  virtual Status write_rgba8(std::span<const uint8_t> rgba) = 0;
};

// An sRGB RGBA8 texture that can be drawn into.
class DeviceTarget {
 public:
  virtual ~DeviceTarget() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual DeviceTexture& texture() = 0;
  virtual const DeviceTexture& texture() const = 0;
};

class DeviceBuffer {
 public:
  virtual ~DeviceBuffer() = default;
  virtual size_t size() const = 0;
  virtual Status write(size_t offset, std::span<const uint8_t> bytes) = 0;
};

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;

  virtual uint32_t max_texture_size() const = 0;
  // A short description of the GPU ("llvmpipe ...").
  virtual std::string renderer_name() const = 0;

  virtual Result<std::unique_ptr<DeviceTexture>> create_texture(uint32_t width, uint32_t height,
                                                                std::span<const uint8_t> rgba, bool nearest) = 0;
  // Targets sample with nearest filtering.
  virtual Result<std::unique_ptr<DeviceTarget>> create_target(uint32_t width, uint32_t height) = 0;
  virtual Result<std::unique_ptr<DeviceBuffer>> create_vertex_buffer(size_t bytes) = 0;

  // Copies a whole target into another of the same size.
  virtual Status copy_target(const DeviceTarget& source, DeviceTarget& destination) = 0;
  // The target's bytes as stored (sRGB-encoded RGBA8), tight rows, top row first.
  virtual Result<std::vector<uint8_t>> read_back_rgba8(const DeviceTarget& target) = 0;

  // A pass draws into `target`, or into the surface when it is null. With
  // `keep_bytes` the pass copies sampled bytes through unchanged (no sRGB
  // decode or encode): the present pass, which must not alter the picture.
  virtual Status begin_pass(DeviceTarget* target, std::array<float, 4> clear, bool keep_bytes) = 0;
  virtual void draw_sprites(const DeviceBuffer& vertices, uint32_t first, uint32_t count, const DeviceTexture& texture,
                            const Mat4& matrix, Blend blend) = 0;
  // Fills triangles of FillVertex with one colour (linear RGBA, normal blending).
  virtual void draw_fill(const DeviceBuffer& vertices, uint32_t first, uint32_t count, const Mat4& matrix,
                         std::array<float, 4> color) = 0;
  // Ends the pass; reports a GPU error raised while drawing.
  virtual Status end_pass() = 0;

  // Waits until the GPU has done all work sent so far (benchmarks, read-backs).
  virtual Status finish() = 0;

  // The orthographic matrix mapping (0, 0)..(width, height), y down, onto the
  // destination of a pass (a target, or the surface when null).
  virtual Mat4 ortho_projection(float width, float height, const DeviceTarget* destination) const = 0;
};

// The drawable the host presents to: a window or, headless, an offscreen picture.
class HostSurface {
 public:
  virtual ~HostSurface() = default;
  virtual RenderDevice& device() = 0;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  virtual Status resize(uint32_t width, uint32_t height) = 0;
  // Shows the frame drawn into the surface.
  virtual Status present() = 0;
  // What the surface shows, tight RGBA8 rows, top row first.
  virtual Result<std::vector<uint8_t>> read_back_rgba8() = 0;
};

}  // namespace zantho::render
