// Implements the render device on OpenGL 3.3 core: textures, render targets, vertex buffers, two
// fixed shader programs for textured sprites and flat fills, and passes that clear a target and
// then blend into it. Every texture is stored as sRGB. A pass either converts through linear space
// or, when the sRGB-decode extension is present and the pass asks to keep bytes, writes texel
// bytes through unchanged. Objects passed back to the device are cast to their GL types without
// checks, and every call needs the device's context current. Errors are collected with glGetError
// after each step and returned as Status values.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/gl/gl_device.hpp"

#include <GL/glcorearb.h>
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "render/matrix.hpp"

#ifndef GL_TEXTURE_SRGB_DECODE_EXT
// Values for GL_EXT_texture_sRGB_decode when the GL headers lack them; they are used only when the
// extension is reported.
#define GL_TEXTURE_SRGB_DECODE_EXT 0x8A48
#define GL_DECODE_EXT 0x8A49
#define GL_SKIP_DECODE_EXT 0x8A4A
#endif

namespace zantho::platform {
namespace {

using render::Blend;
using render::DeviceBuffer;
using render::DeviceTarget;
using render::DeviceTexture;
using render::Mat4;

// Sprite vertices carry position, colour and texture coordinates, and each fragment is the texel
// times the vertex colour.
constexpr const char* kSpriteVs = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 m;
out vec4 v_color;
out vec2 v_uv;
void main() {
  gl_Position = m * vec4(a_pos, 1.0);
  v_color = a_color;
  v_uv = a_uv;
}
)";
constexpr const char* kSpriteFs = R"(#version 330 core
uniform sampler2D t0;
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
void main() { o_color = texture(t0, v_uv) * v_color; }
)";
// Fill vertices carry only a position; the colour is a uniform shared by the whole draw.
constexpr const char* kFillVs = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
uniform mat4 m;
void main() { gl_Position = m * vec4(a_pos, 1.0); }
)";
constexpr const char* kFillFs = R"(#version 330 core
uniform vec4 color;
out vec4 o_color;
void main() { o_color = color; }
)";

// Only the first error is reported; the loop drains any others so the next check starts clean.
Status gl_error(const char* what) {
  GLenum err = glGetError();
  if (err == GL_NO_ERROR) return ok_status();
  while (glGetError() != GL_NO_ERROR) {
  }
  return Error(fmt::format("{}: GL error 0x{:04x}", what, err));
}

Result<GLuint> compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // The log is cut to 1023 characters plus its terminator.
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    return Error(fmt::format("shader compile failed: {}", log));
  }
  return s;
}

Result<GLuint> link(const char* vs_src, const char* fs_src) {
  ZANTHO_TRY(GLuint vs, compile(GL_VERTEX_SHADER, vs_src));
  auto fs = compile(GL_FRAGMENT_SHADER, fs_src);
  if (!fs.ok()) {
    glDeleteShader(vs);
    return std::move(fs).error();
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, *fs);
  glLinkProgram(p);
  // The shaders are deleted after linking; the program keeps what it needs, and they go when it is
  // deleted.
  glDeleteShader(vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    glDeleteProgram(p);
    return Error(fmt::format("shader link failed: {}", log));
  }
  return p;
}

class GlTexture : public DeviceTexture {
 public:
  GlTexture(GLuint id, uint32_t w, uint32_t h) : id_(id), w_(w), h_(h) {}
  ~GlTexture() override { glDeleteTextures(1, &id_); }
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;
  uint32_t width() const override { return w_; }
  uint32_t height() const override { return h_; }
  Status write_rgba8(std::span<const uint8_t> rgba) override {
    // The size is computed in 64 bits: 640x480 needs exactly 1,228,800 bytes.
    if (rgba.size() != uint64_t{w_} * h_ * 4) return Error("texture write: wrong byte count");
    glBindTexture(GL_TEXTURE_2D, id_);
    // Rows are read tightly packed, with no padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w_), static_cast<GLsizei>(h_), GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba.data());
    return gl_error("texture write");
  }
  GLuint id() const { return id_; }

 private:
  GLuint id_;
  uint32_t w_, h_;
};

class GlTarget : public DeviceTarget {
 public:
  GlTarget(std::unique_ptr<GlTexture> tex, GLuint fbo) : tex_(std::move(tex)), fbo_(fbo) {}
  // The framebuffer is deleted in the destructor body, and its texture is freed afterwards when
  // tex_ is destroyed.
  ~GlTarget() override { glDeleteFramebuffers(1, &fbo_); }
  GlTarget(const GlTarget&) = delete;
  GlTarget& operator=(const GlTarget&) = delete;
  uint32_t width() const override { return tex_->width(); }
  uint32_t height() const override { return tex_->height(); }
  DeviceTexture& texture() override { return *tex_; }
  const DeviceTexture& texture() const override { return *tex_; }
  GLuint fbo() const { return fbo_; }

 private:
  std::unique_ptr<GlTexture> tex_;
  GLuint fbo_;
};

class GlBuffer : public DeviceBuffer {
 public:
  GlBuffer(GLuint id, size_t size) : id_(id), size_(size) {}
  ~GlBuffer() override { glDeleteBuffers(1, &id_); }
  GlBuffer(const GlBuffer&) = delete;
  GlBuffer& operator=(const GlBuffer&) = delete;
  size_t size() const override { return size_; }
  Status write(size_t offset, std::span<const uint8_t> bytes) override {
    // Checked without overflow: with size 100, offset 90 and 20 bytes, the 20 bytes exceed the 10
    // left and the write is refused.
    if (offset > size_ || bytes.size() > size_ - offset) return Error("buffer write out of range");
    glBindBuffer(GL_ARRAY_BUFFER, id_);
    if (offset == 0 && bytes.size() == size_) {
      // Orphan the old storage so a frame in flight is not waited for.
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_), bytes.data(), GL_STREAM_DRAW);
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                      bytes.data());
    }
    return gl_error("buffer write");
  }
  GLuint id() const { return id_; }

 private:
  GLuint id_;
  size_t size_;
};

class GlDeviceImpl : public GlDevice {
 public:
  GlDeviceImpl() = default;
  ~GlDeviceImpl() override {
    if (sprite_program_) glDeleteProgram(sprite_program_);
    if (fill_program_) glDeleteProgram(fill_program_);
    if (sprite_vao_) glDeleteVertexArrays(1, &sprite_vao_);
    if (fill_vao_) glDeleteVertexArrays(1, &fill_vao_);
    if (read_fbo_) glDeleteFramebuffers(1, &read_fbo_);
  }
  GlDeviceImpl(const GlDeviceImpl&) = delete;
  GlDeviceImpl& operator=(const GlDeviceImpl&) = delete;

  Status init() {
    ZANTHO_TRY(sprite_program_, link(kSpriteVs, kSpriteFs));
    ZANTHO_TRY(fill_program_, link(kFillVs, kFillFs));
    sprite_m_ = glGetUniformLocation(sprite_program_, "m");
    fill_m_ = glGetUniformLocation(fill_program_, "m");
    fill_color_ = glGetUniformLocation(fill_program_, "color");
    glUseProgram(sprite_program_);
    // The sampler is bound to unit 0 once; draw_sprites always binds its texture on that unit.
    glUniform1i(glGetUniformLocation(sprite_program_, "t0"), 0);
    glGenVertexArrays(1, &sprite_vao_);
    glGenVertexArrays(1, &fill_vao_);
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // A non-positive limit becomes 0, which makes make_texture refuse every texture.
    max_texture_ = static_cast<uint32_t>(max > 0 ? max : 0);
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
      const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (e && std::strcmp(e, "GL_EXT_texture_sRGB_decode") == 0) srgb_decode_ext_ = true;
    }
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = r ? r : "unknown";
    // Passes draw flat 2D triangles in order, with no depth testing or face culling.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    return gl_error("device set-up");
  }

  void set_surface_framebuffer(GlSurfaceFramebuffer s) override { surface_ = s; }

  uint32_t max_texture_size() const override { return max_texture_; }
  std::string renderer_name() const override { return renderer_; }

  Result<std::unique_ptr<DeviceTexture>> create_texture(uint32_t w, uint32_t h, std::span<const uint8_t> rgba,
                                                        bool nearest) override {
    // An empty span leaves the contents undefined; a non-empty one must hold exactly w*h*4 bytes.
    ZANTHO_TRY(auto tex, make_texture(w, h, rgba.empty() ? nullptr : rgba.data(), rgba.size(), nearest));
    return std::unique_ptr<DeviceTexture>(std::move(tex));
  }

  Result<std::unique_ptr<DeviceTarget>> create_target(uint32_t w, uint32_t h) override {
    ZANTHO_TRY(auto tex, make_texture(w, h, nullptr, 0, true));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->id(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The target owns the framebuffer before the status check, so a failed target still frees both
    // the framebuffer and the texture.
    auto target = std::make_unique<GlTarget>(std::move(tex), fbo);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      return Error(fmt::format("render target {}x{} incomplete (0x{:04x})", w, h, status));
    }
    ZANTHO_CHECK(gl_error("render target"));
    return std::unique_ptr<DeviceTarget>(std::move(target));
  }

  Result<std::unique_ptr<DeviceBuffer>> create_vertex_buffer(size_t bytes) override {
    GLuint id = 0;
    glGenBuffers(1, &id);
    auto buf = std::make_unique<GlBuffer>(id, bytes);
    glBindBuffer(GL_ARRAY_BUFFER, id);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
    ZANTHO_CHECK(gl_error("vertex buffer"));
    return std::unique_ptr<DeviceBuffer>(std::move(buf));
  }

  Status copy_target(const DeviceTarget& source, DeviceTarget& destination) override {
    const auto& src = static_cast<const GlTarget&>(source);
    auto& dst = static_cast<GlTarget&>(destination);
    if (src.width() != dst.width() || src.height() != dst.height()) return Error("copy_target: sizes differ");
    // sRGB conversion is turned off so the blit moves stored bytes. The targets must match in size
    // because the copy does not scale.
    glDisable(GL_FRAMEBUFFER_SRGB);  // a byte copy
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst.fbo());
    const auto w = static_cast<GLint>(src.width()), h = static_cast<GLint>(src.height());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return gl_error("copy_target");
  }

  Result<std::vector<uint8_t>> read_back_rgba8(const DeviceTarget& target) override {
    const auto& t = static_cast<const GlTarget&>(target);
    return read_framebuffer(t.fbo(), t.width(), t.height(), false);
  }

  Result<std::vector<uint8_t>> read_framebuffer(GLuint fbo, uint32_t w, uint32_t h, bool bottom_up) {
    std::vector<uint8_t> out(uint64_t{w} * h * 4);
    // A zero-sized target reads back as an empty vector without touching GL.
    if (out.empty()) return out;
    // llvmpipe has been seen to hand back a frame its worker threads had not
    // finished drawing; waiting for all work first keeps read-backs whole.
    glFinish();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ZANTHO_CHECK(gl_error("read back"));
    if (bottom_up) {
      // A window keeps its top row last; turn it round so row 0 comes first.
      const size_t stride = size_t{w} * 4;
      std::vector<uint8_t> row(stride);
      // Rows y and h-1-y swap for each y below h/2: with h = 5, rows 0 and 4 swap, rows 1 and 3
      // swap, and row 2 stays.
      for (uint32_t y = 0; y < h / 2; ++y) {
        uint8_t* a = out.data() + y * stride;
        uint8_t* b = out.data() + (h - 1 - y) * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
      }
    }
    return out;
  }

  Result<std::vector<uint8_t>> read_surface() {
    return read_framebuffer(surface_.framebuffer, surface_.width, surface_.height, surface_.is_window);
  }

  // A null target draws to the surface framebuffer given to set_surface_framebuffer.
  Status begin_pass(DeviceTarget* target, std::array<float, 4> clear, bool keep_bytes) override {
    GLuint fbo = surface_.framebuffer;
    uint32_t w = surface_.width, h = surface_.height;
    if (target) {
      auto* t = static_cast<GlTarget*>(target);
      fbo = t->fbo();
      w = t->width();
      h = t->height();
    }
    // keep_bytes_ is remembered so that draw_sprites can set each texture's decode mode to match
    // the pass.
    keep_bytes_ = keep_bytes;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    // Keeping bytes turns off sRGB writes here and sRGB texture decoding in draw_sprites, so
    // stored bytes pass through unconverted. Without the extension, decoding cannot be turned off,
    // so both conversions stay on.
    if (keep_bytes && srgb_decode_ext_) {
      glDisable(GL_FRAMEBUFFER_SRGB);
    } else {
      glEnable(GL_FRAMEBUFFER_SRGB);
    }
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // Blending stays on for the whole pass, and each draw sets its own blend factors.
    glEnable(GL_BLEND);
    return gl_error("begin pass");
  }

  void draw_sprites(const DeviceBuffer& vertices, uint32_t first, uint32_t count, const DeviceTexture& texture,
                    const Mat4& matrix, Blend blend) override {
    const auto& vb = static_cast<const GlBuffer&>(vertices);
    const auto& tex = static_cast<const GlTexture&>(texture);
    // Additive adds the colour scaled by its alpha and leaves the target's alpha unchanged. The
    // other mode blends colour over the target by alpha and accumulates alpha as src + dst × (1 −
    // srcAlpha).
    if (blend == Blend::Additive) {
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    } else {
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    glUseProgram(sprite_program_);
    glUniformMatrix4fv(sprite_m_, 1, GL_FALSE, matrix.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex.id());
    if (srgb_decode_ext_) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, keep_bytes_ ? GL_SKIP_DECODE_EXT : GL_DECODE_EXT);
    }
    glBindVertexArray(sprite_vao_);
    // The attribute pointers are set on every draw because the buffer can differ from the last
    // one; the vertex array records them.
    glBindBuffer(GL_ARRAY_BUFFER, vb.id());
    // The offsets assume SpriteVertex holds three position floats in bytes 0–11, four colour
    // floats in bytes 12–27 and two texture-coordinate floats from byte 28.
    constexpr GLsizei stride = sizeof(render::SpriteVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(28));
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
  }

  void draw_fill(const DeviceBuffer& vertices, uint32_t first, uint32_t count, const Mat4& matrix,
                 std::array<float, 4> color) override {
    const auto& vb = static_cast<const GlBuffer&>(vertices);
    // Fills always use ordinary alpha blending, whatever the last sprite draw set.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(fill_program_);
    glUniformMatrix4fv(fill_m_, 1, GL_FALSE, matrix.data());
    glUniform4f(fill_color_, color[0], color[1], color[2], color[3]);
    glBindVertexArray(fill_vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vb.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(render::FillVertex), nullptr);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
  }

  // Unbinding ends the pass; any GL error raised by its draws is reported here, since the draw
  // calls return nothing.
  Status end_pass() override {
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return gl_error("draw");
  }

  Status finish() override {
    glFinish();
    return gl_error("finish");
  }

  Mat4 ortho_projection(float w, float h, const DeviceTarget* destination) const override {
    // Only the surface can count as a window, and only when it is one. Non-positive sizes become 1
    // so the projection stays finite.
    const bool window = destination == nullptr && surface_.is_window;
    return render::ortho(w > 0 ? w : 1, h > 0 ? h : 1, window);
  }

 private:
  Result<std::unique_ptr<GlTexture>> make_texture(uint32_t w, uint32_t h, const uint8_t* rgba, size_t len,
                                                  bool nearest) {
    if (w == 0 || h == 0) return Error(fmt::format("texture of zero size {}x{}", w, h));
    if (w > max_texture_ || h > max_texture_) {
      return Error(fmt::format("texture {}x{} exceeds the GPU limit of {}", w, h, max_texture_));
    }
    if (rgba && len != uint64_t{w} * h * 4) return Error("texture: wrong byte count");
    // Earlier errors are drained so the check at the end reports only this texture's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    // The id is wrapped before any upload, so it is deleted on every later failure.
    auto tex = std::make_unique<GlTexture>(id, w, h);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Stored as sRGB with 8-bit alpha, filled from rgba, or left undefined when rgba is null.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A single mip level makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    ZANTHO_CHECK(gl_error("texture"));
    return tex;
  }

  GLuint sprite_program_ = 0, fill_program_ = 0;
  GLint sprite_m_ = -1, fill_m_ = -1, fill_color_ = -1;
  GLuint sprite_vao_ = 0, fill_vao_ = 0, read_fbo_ = 0;
  uint32_t max_texture_ = 0;
  bool srgb_decode_ext_ = false;
  bool keep_bytes_ = false;
  std::string renderer_;
  GlSurfaceFramebuffer surface_;
};

}  // namespace

// The target must be one made by this file's device, because it is cast without a check.
uint32_t GlDevice::framebuffer_of(const render::DeviceTarget& target) {
  return static_cast<const GlTarget&>(target).fbo();
}

Result<std::unique_ptr<GlDevice>> create_gl_device() {
  auto dev = std::make_unique<GlDeviceImpl>();
  ZANTHO_CHECK(dev->init());
  return std::unique_ptr<GlDevice>(std::move(dev));
}

// Valid only for devices from create_gl_device. The surface is read back and, when it is a window,
// flipped so the top row comes first.
Result<std::vector<uint8_t>> read_gl_surface(GlDevice& device) {
  return static_cast<GlDeviceImpl&>(device).read_surface();
}

}  // namespace zantho::platform
