// Small 4x4 column-major matrix helpers for the draw model.
#pragma once

#include <cmath>

#include "render/render_device.hpp"

namespace zantho::render {

inline Mat4 mat4_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  return r;
}

inline Mat4 mat4_translate(float x, float y, float z = 0) {
  Mat4 m = mat4_identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

inline Mat4 mat4_scale(float x, float y, float z = 1) {
  Mat4 m = mat4_identity();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  return m;
}

// Rotation about z by theta radians (x' = x cos - y sin, y' = x sin + y cos).
inline Mat4 mat4_rotate_z(float theta) {
  Mat4 m = mat4_identity();
  const float c = std::cos(theta), s = std::sin(theta);
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}

// The point (x, y, z, 1) transformed; w is dropped.
inline std::array<float, 3> mat4_apply(const Mat4& m, float x, float y, float z = 0) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// Maps (0, 0)..(w, h) onto clip space; flip_y puts y = 0 at the top of a window
// (clip y = +1), otherwise at clip y = -1, which is row 0 in a target's memory.
inline Mat4 ortho(float w, float h, bool flip_y) {
  Mat4 m = mat4_identity();
  m[0] = 2.0f / w;
  m[12] = -1.0f;
  m[5] = flip_y ? -2.0f / h : 2.0f / h;
  m[13] = flip_y ? 1.0f : -1.0f;
  return m;
}

}  // namespace zantho::render
