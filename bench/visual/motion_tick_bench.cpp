// Time of one scene update's motion work with a busy scene: 512 moves, 256 alpha
// fades, two snow slots of 1024 flakes and 64 parts pictures (8 timed draws a
// frame). The peer is the least such a frame can cost: a plain loop that eases
// the same number of values into the same primitive fields and moves the same
// number of flakes, with no slots, pause walks or random numbers.
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "visual/visual_state.hpp"
#ifdef ZANTHO_BENCH_PARTS
#include "picture_encoder.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace zantho;

class Files final : public GameFileReader {
 public:
  Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    return Error(ZanthoError::NotFound, std::string(path));
  }
};

std::vector<uint8_t> parts_bytes() {
#ifdef ZANTHO_BENCH_PARTS
  std::vector<uint8_t> rgba(16 * 16 * 4 * 4, 200);
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = o.height = 16;
  o.entry_count = 4;
  return picture::encode(o, picture::stored_from_rgba(2, rgba));
#else
  return {};
#endif
}

enum Kind { kAlpha, kMove, kRotScaleZ, kCamAnimLip, kParts, kSnow, kDissolve, kKinds };
const char* const kNames[kKinds] = {"alpha", "move", "rot/scale/z", "camera/anim/lip", "parts", "snow", "dissolve"};

struct Scene {
  std::unique_ptr<MotionManager> mm = std::make_unique<MotionManager>();
  Files files;

  Scene() {
    PrimManager& p = mm->prim_manager;
    p.prim_init_with_type(1, PrimType::PrimTypeGroup);
    (void)p.set_prim_group_in(0, 1);
    for (int16_t id = 2; id < 600; ++id) {
      p.prim_init_with_type(id, PrimType::PrimTypeSprt);
      (void)p.set_prim_group_in(id < 300 ? 1 : 0, id);
    }
    for (uint32_t i = 0; i < 512; ++i) {
      mm->move_motions.push_motion(2 + i, 0, 0, 640, 480, 300000, static_cast<uint8_t>(1 + i % 5), false);
    }
    for (uint32_t i = 0; i < 256; ++i) (void)mm->alpha_motions.push_motion(2 + i, 0, 255, 300000, 0, false);
    SnowConfig c;
    c.flake_width = c.flake_height = 8;
    c.variants = 4;
    c.period_min = 300;
    c.period_max = 3000;
    c.period_mid = 1000;
    c.flake_count = 1024;
    c.speed_y = 120;
    c.speed_x = -20;
    c.speed_period = 30;
    c.jitter = 2;
    for (uint32_t s = 0; s < 2; ++s) {
      mm->snow_motions.push_motion(s, c, 1280, 720);
      mm->snow_motions.slots[s].enabled = true;
    }
    const auto bytes = parts_bytes();
    for (uint16_t id = 0; id < 64; ++id) {
      (void)mm->load_texture_from_buff(100 + id, std::vector<uint8_t>(32 * 32 * 4, 0), 32, 32);
      if (!bytes.empty()) (void)mm->parts_manager.items[id].load_texture("p.hzc", bytes);
      mm->parts_manager.items[id].prim_id = static_cast<int16_t>(100 + id);
    }
  }

  void frame(uint64_t n, std::array<double, kKinds>& us) {
    const int32_t m = 16;
    PrimManager& p = mm->prim_manager;
    auto timed = [&](Kind k, auto&& fn) {
      const auto t0 = Clock::now();
      fn();
      us[k] += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    timed(kAlpha, [&] { mm->alpha_motions.exec_alpha_motion(p, false, m); });
    timed(kMove, [&] { mm->move_motions.exec_move_motion(p, false, m); });
    timed(kRotScaleZ, [&] {
      mm->rotation_motions.exec_rotation_motion(p, false, m);
      mm->scale_motions.exec_scale_motion(p, false, m);
      mm->z_motions.exec_z_motion(p, false, m);
    });
    timed(kCamAnimLip, [&] {
      (void)mm->v3d_motion.exec_v3d_update(p, false, m);
      mm->sprite_anims.update(p, m);
      const std::array<bool, 4> playing{};
      mm->lip_motions.tick(p, playing, static_cast<uint32_t>(m), false);
    });
    timed(kParts, [&] {
      for (uint8_t i = 0; i < 8; ++i) mm->parts_manager.set_motion(static_cast<uint8_t>((n * 8 + i) % 64), i % 4, 16);
      mm->update_parts_motions(m, files);
    });
    timed(kSnow, [&] { mm->snow_motions.exec_snow_motion(m, 1280, 720); });
    timed(kDissolve, [&] {
      mm->tick_dissolve(static_cast<uint32_t>(m));
      mm->dissolve2.tick(static_cast<uint32_t>(m));
    });
  }
};

// The peer: the same number of eased values and moved flakes as bare loops. Each
// motion reads its duration from its record, as any easing loop does, so the
// division is not folded into a multiply by a constant.
struct Peer {
  PrimManager prims;
  std::vector<std::array<float, 4>> flakes = std::vector<std::array<float, 4>>(2048, {500.0f, 10.0f, 20.0f, 0.0f});
  std::vector<int64_t> durations = std::vector<int64_t>(512, 300000);
  int frame = 0;

  void run(int frames) {
    volatile float sink = 0;
    for (int f = 0; f < frames; ++f, ++frame) {
      const int64_t t = 16 * (frame % 1000 + 1);
      for (int i = 0; i < 512; ++i) {
        Prim& q = prims.prim(static_cast<int16_t>(2 + i));
        q.x = static_cast<int16_t>(640 * t / durations[static_cast<size_t>(i)]);
        q.y = static_cast<int16_t>(480 * t / durations[static_cast<size_t>(i)]);
      }
      for (int i = 0; i < 256; ++i) {
        prims.prim(static_cast<int16_t>(2 + i)).alpha = static_cast<uint8_t>(255 * t / durations[static_cast<size_t>(i)]);
      }
      for (auto& fl : flakes) {
        const float k = 1000.0f / fl[0];
        fl[1] += k * 0.016f * -20.0f;
        fl[2] += k * 0.016f * 120.0f;
      }
      sink = flakes[static_cast<size_t>(frame) % flakes.size()][2];
    }
    (void)sink;
  }
};

}  // namespace

int main() {
  platform_random::ScopedTestSeed seed(2026);
  // Rounds of ours and the peer's alternate, so both see the same machine; the
  // fastest round of each counts (the least disturbed by other work).
  constexpr int kRounds = 20, kFrames = 100;
  Scene scene;
  Peer peer;
  std::array<double, kKinds> us{};
  for (int i = 0; i < 50; ++i) scene.frame(static_cast<uint64_t>(i), us);  // warm-up
  peer.run(50);
  std::array<double, kKinds> best_us{};
  double ours = 1e300, bare = 1e300;
  uint64_t n = 0;
  for (int r = 0; r < kRounds; ++r) {
    us.fill(0);
    for (int i = 0; i < kFrames; ++i) scene.frame(n++, us);
    double total = 0;
    for (double v : us) total += v;
    if (total / kFrames < ours) {
      ours = total / kFrames;
      best_us = us;
    }
    const auto t0 = Clock::now();
    peer.run(kFrames);
    bare = std::min(bare, std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kFrames);
  }
  std::printf("motion_tick: best of %d rounds of %d frames, 512 moves, 256 alpha fades, 2 x 1024 snow flakes, 64 parts\n",
              kRounds, kFrames);
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %-16s %8.2f us/frame  %5.1f %%\n", kNames[k], best_us[static_cast<size_t>(k)] / kFrames,
                ours > 0 ? 100.0 * best_us[static_cast<size_t>(k)] / kFrames / ours : 0.0);
  }
  std::printf("motion_tick: scene update %.2f us/frame; bare easing and flake loop %.2f us/frame\n", ours, bare);
  std::printf("ratio (ours / bare loop): %.2f\n", bare > 0 ? ours / bare : 0.0);
  return 0;
}
