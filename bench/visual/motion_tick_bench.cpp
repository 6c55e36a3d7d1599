// Time of one scene update's motion work with a busy scene: 512 moves, 256 alpha
// fades, two snow slots of 1024 flakes and 64 parts pictures (8 timed draws a
// frame). Two peers, timed in alternating rounds with ours:
// - the bare loop, the least such a frame can cost: eases the same number of
//   values into the same primitive fields and moves the same number of flakes,
//   with no random numbers, leaving flakes, draw order or parts pictures;
// - the plain frame, the same work written the plainest way: the eased values,
//   each snow flake stepped in depth, jittered, moved, tested for leaving and
//   placed anew from a plain generator of the same kind, the draw order rebuilt
//   by a stable sort by depth, and the parts motions' timers and pictures.
// The ratio printed last is ours against the plain frame.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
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
// The eased values of both peers at time t: 512 positions and 256 opacities.
void ease_plainly(PrimManager& prims, const std::vector<int64_t>& durations, int64_t t) {
  for (int i = 0; i < 512; ++i) {
    Prim& q = prims.prim(static_cast<int16_t>(2 + i));
    q.x = static_cast<int16_t>(640 * t / durations[static_cast<size_t>(i)]);
    q.y = static_cast<int16_t>(480 * t / durations[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < 256; ++i) {
    prims.prim(static_cast<int16_t>(2 + i)).alpha = static_cast<uint8_t>(255 * t / durations[static_cast<size_t>(i)]);
  }
}

struct Peer {
  PrimManager prims;
  std::vector<std::array<float, 4>> flakes = std::vector<std::array<float, 4>>(2048, {500.0f, 10.0f, 20.0f, 0.0f});
  std::vector<int64_t> durations = std::vector<int64_t>(512, 300000);
  int frame = 0;

  void run(int frames) {
    volatile float sink = 0;
    for (int f = 0; f < frames; ++f, ++frame) {
      ease_plainly(prims, durations, 16 * (frame % 1000 + 1));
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

// The same frame as ours, written the plainest way.
class PlainFrame {
 public:
  PlainFrame() {
    for (Slot& slot : slots_) {
      for (Flake& f : slot.flakes) place(f);
    }
    for (auto& e : parts_entries_) e.assign(16 * 16 * 4, 200);
    for (auto& img : parts_images_) img.assign(32 * 32 * 4, 0);
  }

  void run(int frames) {
    volatile float sink = 0;
    for (int f = 0; f < frames; ++f, ++frame_) {
      ease_plainly(prims_, durations_, 16 * (frame_ % 1000 + 1));
      parts(static_cast<uint64_t>(frame_));
      for (Slot& slot : slots_) snow(slot);
      sink = slots_[1].flakes[slots_[1].order[0]].y;
    }
    (void)sink;
  }

 private:
  struct Flake {
    uint32_t var = 0;
    float period = 0, x = 0, y = 0;
  };
  struct Slot {
    std::array<Flake, 1024> flakes;
    std::array<uint64_t, 1024> order;
  };
  struct Timer {
    bool running = false;
    uint8_t parts_id = 0, entry = 0;
    uint32_t elapsed = 0, duration = 0;
  };
  static constexpr float kW = 1280, kH = 720, kHalf = 4;  // area, half a flake
  static constexpr int32_t kMinP = 300, kMaxP = 3000, kSpeedX = -20, kSpeedY = 120, kSpeedP = 30, kJitter = 2;

  // xoshiro256**, the kind of generator ours draws from.
  uint32_t next() {
    const uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = std::rotl(s_[3], 45);
    return static_cast<uint32_t>(result >> 32);
  }

  void place(Flake& f) {
    const uint32_t q = next() % static_cast<uint32_t>(kMaxP - kMinP);
    f.period = static_cast<float>(next() & 255u) / 256.0f + static_cast<float>(q + kMinP);
    const uint32_t r1 = next(), r2 = next(), r3 = next();
    f.var = r3 % 4;
    const float k = 1000.0f / f.period, m = kHalf * k;
    f.x = std::fmod((static_cast<float>(r1) / 4294967296.0f) * 65535.0f, m + (kW + m)) - m;
    f.y = std::fmod((static_cast<float>(r2) / 4294967296.0f) * 65535.0f, m + (kH + m)) - m;
  }

  static void rescale(Flake& f, float dz) {
    const float p2 = f.period + dz;
    const float ratio = (1000.0f / p2) / (1000.0f / f.period);
    f.x = kW / 2 + (f.x - kW / 2) * ratio;
    f.y = kH / 2 + (f.y - kH / 2) * ratio;
    f.period = p2;
  }

  void snow(Slot& slot) {
    const float s = 16, dz = kSpeedP * s / 1000.0f, dz_back = kSpeedP * -13.0f / 1000.0f;
    for (Flake& f : slot.flakes) {
      rescale(f, dz);
      const int32_t vx = kSpeedX + static_cast<int32_t>(next() % (2 * kJitter + 1)) - kJitter;
      const int32_t vy = kSpeedY + static_cast<int32_t>(next() % (2 * kJitter + 1)) - kJitter;
      const float k = 1000.0f / f.period, step = (k * s) / 1000.0f;
      const float nx = f.x + step * static_cast<float>(vx), ny = f.y + step * static_cast<float>(vy);
      const float reach = kHalf * k;
      if (!((nx < f.x && nx < -reach) || (nx > f.x && nx > kW + reach) || (ny < f.y && ny < -reach) ||
            (ny > f.y && ny > kH + reach))) {
        f.x = nx;
        f.y = ny;
        continue;
      }
      place(f);
      rescale(f, dz_back);
      const float kb = 1000.0f / f.period, back = kHalf * kb;
      f.x += ((kSpeedX * kb) * 13.0f) / -1000.0f;
      f.y += ((kSpeedY * kb) * 13.0f) / -1000.0f;
      if (-back <= f.x && f.x <= kW + back && -back <= f.y && f.y <= kH + back && kMinP <= f.period &&
          f.period <= kMaxP) {
        rescale(f, dz_back);
      }
    }
    std::iota(slot.order.begin(), slot.order.end(), uint64_t{0});
    std::stable_sort(slot.order.begin(), slot.order.end(),
                     [&](uint64_t a, uint64_t b) { return slot.flakes[a].period < slot.flakes[b].period; });
  }

  // Eight parts motions started and finished, each copying its 16 x 16 BGRA
  // entry into its 32 x 32 RGBA picture.
  void parts(uint64_t n) {
    for (uint8_t i = 0; i < 8; ++i) {
      const auto id = static_cast<uint8_t>((n * 8 + i) % 64);
      for (Timer& t : timers_) {
        if (t.running && t.parts_id == id) t.running = false;
      }
      for (Timer& t : timers_) {
        if (t.running) continue;
        t = {true, id, static_cast<uint8_t>(i % 4), 0, 16};
        break;
      }
    }
    for (Timer& t : timers_) {
      if (!t.running) continue;
      t.elapsed += 16;
      if (t.elapsed < t.duration) continue;
      t.running = false;
      const uint8_t* src = parts_entries_[t.entry].data();
      uint8_t* dst = parts_images_[t.parts_id].data();
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const uint8_t* sp = src + (y * 16 + x) * 4;
          uint8_t* dp = dst + (y * 32 + x) * 4;
          dp[0] = sp[2];
          dp[1] = sp[1];
          dp[2] = sp[0];
          dp[3] = sp[3];
        }
      }
    }
  }

  PrimManager prims_;
  std::vector<int64_t> durations_ = std::vector<int64_t>(512, 300000);
  std::array<uint64_t, 4> s_{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 1};
  std::array<Slot, 2> slots_{};
  std::array<Timer, 64> timers_{};
  std::array<std::vector<uint8_t>, 4> parts_entries_;
  std::array<std::vector<uint8_t>, 64> parts_images_;
  int frame_ = 0;
};

}  // namespace

int main() {
  platform_random::ScopedTestSeed seed(2026);
  // Rounds of ours and the peer's alternate, so both see the same machine; the
  // fastest round of each counts (the least disturbed by other work).
  constexpr int kRounds = 20, kFrames = 100;
  Scene scene;
  Peer peer;
  auto plain = std::make_unique<PlainFrame>();
  std::array<double, kKinds> us{};
  for (int i = 0; i < 50; ++i) scene.frame(static_cast<uint64_t>(i), us);  // warm-up
  peer.run(50);
  plain->run(50);
  std::array<double, kKinds> best_us{};
  double ours = 1e300, bare = 1e300, same = 1e300;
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
    const auto t1 = Clock::now();
    plain->run(kFrames);
    same = std::min(same, std::chrono::duration<double, std::micro>(Clock::now() - t1).count() / kFrames);
  }
  std::printf("motion_tick: best of %d rounds of %d frames, 512 moves, 256 alpha fades, 2 x 1024 snow flakes, 64 parts\n",
              kRounds, kFrames);
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %-16s %8.2f us/frame  %5.1f %%\n", kNames[k], best_us[static_cast<size_t>(k)] / kFrames,
                ours > 0 ? 100.0 * best_us[static_cast<size_t>(k)] / kFrames / ours : 0.0);
  }
  std::printf("motion_tick: scene update %.2f us/frame; bare easing and flake loop %.2f us/frame\n", ours, bare);
  std::printf("ratio (ours / bare loop, which leaves out work ours does): %.2f\n", bare > 0 ? ours / bare : 0.0);
  std::printf("motion_tick: the same frame written plainly %.2f us/frame\n", same);
  std::printf("ratio (ours / plain frame): %.2f\n", same > 0 ? ours / same : 0.0);
  return 0;
}
