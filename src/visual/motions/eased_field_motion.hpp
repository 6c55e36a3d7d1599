// The records of the motions that ease primitive fields straight from a source to a
// destination: one field (rotation, depth) or a pair (position, scale).
#pragma once

#include <cstdint>
#include <string>

#include "visual/motions/eased_container.hpp"

namespace zantho {

// Eases the one 16-bit primitive field Field.
template <int16_t Prim::*Field>
struct EasedFieldMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  int16_t src = 0, dst = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const { p.*Field = dst; }
  void write_eased(Prim& p) const { p.*Field = eased_i16(motion_type, src, dst, elapsed, duration); }
  std::string dump_line() const;  // each kind words its own line
};

template <int16_t Prim::*Field>
class EasedFieldMotionContainer : public EasedMotionContainer<EasedFieldMotion<Field>> {
 public:
  void push_motion(uint32_t prim_id, int16_t src, int16_t dst, int32_t duration, uint8_t type, bool reverse) {
    EasedFieldMotion<Field>* m = this->take_slot(prim_id);
    if (!m) return;
    m->src = src;
    m->dst = dst;
    m->duration = duration;
    m->motion_type = type;
    m->reverse = reverse;
  }
};

// Eases the pair of 16-bit primitive fields FieldX and FieldY; T is the type scripts
// give the values in, and Start the value a slot holds before its first use.
template <class T, T Start, int16_t Prim::*FieldX, int16_t Prim::*FieldY>
struct EasedPairMotion {
  uint16_t id = 0;
  uint32_t prim_id = 0;
  T src_x = Start, src_y = Start, dst_x = Start, dst_y = Start;
  int32_t duration = 0;
  int32_t elapsed = 0;
  uint8_t motion_type = 0;
  bool running = false;
  bool reverse = false;

  void write_end(Prim& p) const {
    p.*FieldX = static_cast<int16_t>(dst_x);
    p.*FieldY = static_cast<int16_t>(dst_y);
  }
  void write_eased(Prim& p) const {
    p.*FieldX = eased_i16(motion_type, src_x, dst_x, elapsed, duration);
    p.*FieldY = eased_i16(motion_type, src_y, dst_y, elapsed, duration);
  }
  std::string dump_line() const;  // each kind words its own line
};

template <class T, T Start, int16_t Prim::*FieldX, int16_t Prim::*FieldY>
class EasedPairMotionContainer : public EasedMotionContainer<EasedPairMotion<T, Start, FieldX, FieldY>> {
 public:
  void push_motion(uint32_t prim_id, T src_x, T src_y, T dst_x, T dst_y, int32_t duration, uint8_t type,
                   bool reverse) {
    EasedPairMotion<T, Start, FieldX, FieldY>* m = this->take_slot(prim_id);
    if (!m) return;
    m->src_x = src_x;
    m->src_y = src_y;
    m->dst_x = dst_x;
    m->dst_y = dst_y;
    m->duration = duration;
    m->motion_type = type;
    m->reverse = reverse;
  }
};

}  // namespace zantho
