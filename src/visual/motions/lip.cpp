/*
 * Cycles a primitive's picture through four timed steps, in one of four slots, while its music
 * channel plays. set_motion registers a slot in the stopped state. Once per frame, tick rewinds a
 * slot when its channel starts or stops and advances its steps by elapsed time.
 */
#include "visual/motions/lip.hpp"

#include <algorithm>

namespace zantho {
namespace {

void show(PrimManager& prims, const LipMotion& m, uint8_t step) {
  // A slot whose id names no primitive keeps its timing but changes no texture.
  if (!prim_id_valid(m.prim_id)) return;
  prims.prim_set_texture_id(m.prim_id, static_cast<int16_t>(m.steps[step].picture));
}

void rewind(PrimManager& prims, LipMotion& m) {
  m.step = 0;
  m.elapsed = 0;
  show(prims, m, 0);
}

}  // namespace

void LipMotionContainer::set_motion(int16_t prim_id, int32_t channel, int32_t picture0, int32_t ms0,
                                    int32_t picture1, int32_t ms1, int32_t picture2, int32_t ms2) {
  if (prim_id < 0) return;
  // The primitive's existing slot is reused; otherwise the first free one is taken.
  LipMotion* slot = find(prim_id);
  if (!slot) {
    for (LipMotion& m : slots) {
      if (m.prim_id < 0 || m.state == 0) {
        slot = &m;
        break;
      }
    }
  }
  if (!slot) return;
  const int32_t last = picture2 <= 0 ? picture0 : picture2;
  // Step 2 repeats step 1, giving the pictures 0, 1, 1 and last.
  slot->steps = {LipStep{picture0, ms0}, LipStep{picture1, ms1}, LipStep{picture1, ms1}, LipStep{last, ms2}};
  slot->channel = channel;
  slot->elapsed = 0;
  slot->prim_id = prim_id;
  slot->state = 1;
  slot->step = 0;
  slot->playing = false;
}

void LipMotionContainer::clear(int16_t prim_id) {
  for (LipMotion& m : slots) {
    if (m.prim_id == prim_id) m = LipMotion{};
  }
}

LipMotion* LipMotionContainer::find(int16_t prim_id) {
  for (LipMotion& m : slots) {
    if (m.prim_id == prim_id) return &m;
  }
  return nullptr;
}

void LipMotionContainer::tick(PrimManager& prims, std::span<const bool> playing, uint32_t delta_ms, bool paused) {
  if (delta_ms == 0 || paused) return;
  // A delta with the top bit set, such as kLipResetDelta, rewinds every registered slot and
  // advances nothing.
  if (delta_ms & 0x80000000u) {
    for (LipMotion& m : slots) {
      if (m.prim_id < 0 || m.state == 0) continue;
      m.playing = false;
      rewind(prims, m);
    }
    return;
  }
  for (LipMotion& m : slots) {
    if (m.prim_id < 0 || m.state != 2) continue;
    const bool channel_plays =
        m.channel >= 0 && static_cast<size_t>(m.channel) < playing.size() && playing[static_cast<size_t>(m.channel)];
    if (!channel_plays) {
      if (m.playing) {
        m.playing = false;
        rewind(prims, m);
      }
      continue;
    }
    if (!m.playing) {
      m.playing = true;
      rewind(prims, m);
    }
    // Saturates at UINT32_MAX instead of wrapping.
    m.elapsed = delta_ms > UINT32_MAX - m.elapsed ? UINT32_MAX : m.elapsed + delta_ms;
    // At most eight steps a frame; the rest of the time waits for later frames.
    for (int advanced = 0; advanced < 8; ++advanced) {
      // A step time below 1 counts as 1 ms. Worked: ms 100, 50, 50, 100 at step 0 with delta 120
      // moves to step 1 after 100 ms, then 20 < 50 waits.
      const uint32_t need = static_cast<uint32_t>(std::max(m.steps[m.step].ms, 1));
      if (m.elapsed < need) break;
      m.elapsed -= need;
      m.step = static_cast<uint8_t>((m.step + 1) % 4);
      show(prims, m, m.step);
    }
  }
}

}  // namespace zantho
