// Draws a list of textured quads into an offscreen sRGB texture with plain OpenGL 3.3 core calls,
// as the reference side of the frame benchmark. The constructor builds the shader program, the
// vertex array and buffer, the target texture with its framebuffer, and one texture per pixel
// array; the destructor deletes them all. frame rebuilds and uploads the vertices on each call,
// issues one draw per run of equal texture indices, and ends with glFinish, so a timed call covers
// the GPU's work. A GL context must be current for construction, every frame and destruction.
#define GL_GLEXT_PROTOTYPES 1
#include "bare_gl_peer.hpp"

#include <GL/glcorearb.h>

#include <cstdlib>

namespace bench {
namespace {

// Positions arrive in pixels and the uniform m maps them to clip space; colour and texture
// coordinates pass through unchanged.
const char* kVs = R"(#version 330 core
layout(location = 0) in vec3 p; layout(location = 1) in vec4 c; layout(location = 2) in vec2 t;
uniform mat4 m; out vec4 vc; out vec2 vt;
void main() { gl_Position = m * vec4(p, 1.0); vc = c; vt = t; })";
// Output is the texel multiplied by the vertex colour.
const char* kFs = R"(#version 330 core
uniform sampler2D s; in vec4 vc; in vec2 vt; out vec4 o;
void main() { o = texture(s, vt) * vc; })";

GLuint shader(GLenum kind, const char* src) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

}  // namespace

BareGlPeer::BareGlPeer(uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& textures, uint32_t size)
    : width_(w), height_(h) {
  program_ = glCreateProgram();
  // Both shader objects are deleted after linking; the program keeps what it needs.
  GLuint vs = shader(GL_VERTEX_SHADER, kVs), fs = shader(GL_FRAGMENT_SHADER, kFs);
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  matrix_ = glGetUniformLocation(program_, "m");
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenTextures(1, &target_);
  glBindTexture(GL_TEXTURE_2D, target_);
  // The target has no initial data; being sRGB, and with GL_FRAMEBUFFER_SRGB enabled in frame,
  // blended results are encoded to sRGB on write.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  // Each entry must hold size*size*4 bytes, and its position in the vector is the index that
  // PeerQuad::texture refers to.
  for (const auto& px : textures) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, GLsizei(size), GLsizei(size), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 exists; with GL_LINEAR minification no mipmap levels are sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    textures_.push_back(t);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

BareGlPeer::~BareGlPeer() {
  glDeleteTextures(GLsizei(textures_.size()), textures_.data());
  glDeleteTextures(1, &target_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgram(program_);
}

void BareGlPeer::frame(const std::vector<PeerQuad>& quads) {
  // vertices_ is a member, so its capacity carries over from one frame to the next instead of
  // being reallocated.
  vertices_.clear();
  for (const auto& q : quads) {
    // White vertex colour makes the fragment output equal to the texel.
    const float c[4] = {1, 1, 1, 1};
    auto put = [&](float x, float y, float u, float v) {
      // Nine floats per vertex (xyz, rgba, uv) make 36 bytes, which matches the stride and the
      // attribute offsets 0, 12 and 28 below.
      vertices_.insert(vertices_.end(), {x, y, 0, c[0], c[1], c[2], c[3], u, v});
    };
    // Two triangles of six vertices per quad, so quad n starts at vertex 6n; quad 3, for example,
    // starts at vertex 18.
    put(q.x, q.y + q.h, 0, 1);
    put(q.x, q.y, 0, 0);
    put(q.x + q.w, q.y + q.h, 1, 1);
    put(q.x + q.w, q.y + q.h, 1, 1);
    put(q.x, q.y, 0, 0);
    put(q.x + q.w, q.y, 1, 0);
  }
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(float)), vertices_.data(), GL_STREAM_DRAW);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
  glEnable(GL_FRAMEBUFFER_SRGB);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  // Colour uses straight-alpha source-over, while alpha accumulates as src + dst*(1 - srcA).
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program_);
  // Column-major orthographic matrix mapping 0..width to -1..1 with y pointing up; for example, x
  // = 640 at width 1280 gives 640*2/1280 - 1 = 0.
  const float m[16] = {2.0f / width_, 0, 0, 0, 0, 2.0f / height_, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  glUniformMatrix4fv(matrix_, 1, GL_FALSE, m);
  glBindVertexArray(vao_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(28));
  glActiveTexture(GL_TEXTURE0);
  // One draw per run of quads sharing a texture, as any plain program would.
  size_t i = 0;
  // Quads are grouped only where equal texture indices are adjacent, so ten sorted runs give ten
  // draws; each index must be valid for textures_.
  while (i < quads.size()) {
    size_t j = i + 1;
    while (j < quads.size() && quads[j].texture == quads[i].texture) ++j;
    glBindTexture(GL_TEXTURE_2D, textures_[size_t(quads[i].texture)]);
    // A run from i to j covers vertices i*6 up to j*6, matching the six vertices per quad written
    // above.
    glDrawArrays(GL_TRIANGLES, GLint(i * 6), GLsizei((j - i) * 6));
    i = j;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Waits until the GPU has finished, so the caller's timing includes the draw itself.
  glFinish();
}

}  // namespace bench
