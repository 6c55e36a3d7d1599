// The peer of the frame benchmark: a bare GL program that draws the same quads
// with the same textures and blending into a same-sized sRGB target.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct PeerQuad {
  float x, y, w, h;
  int texture;
};

class BareGlPeer {
 public:
  BareGlPeer(uint32_t width, uint32_t height, const std::vector<std::vector<uint8_t>>& textures, uint32_t tex_size);
  ~BareGlPeer();
  BareGlPeer(const BareGlPeer&) = delete;
  BareGlPeer& operator=(const BareGlPeer&) = delete;
  // Builds the vertices, uploads, draws and waits for the GPU.
  void frame(const std::vector<PeerQuad>& quads);

 private:
  uint32_t width_, height_;
  uint32_t program_ = 0, vao_ = 0, vbo_ = 0, fbo_ = 0, target_ = 0;
  int matrix_ = -1;
  std::vector<uint32_t> textures_;
  std::vector<float> vertices_;
};

}  // namespace bench
