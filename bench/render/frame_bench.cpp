// Building and drawing a tree of 1000 sprites at 1280x720 (tree walk, vertex
// list, upload, draw, GPU finished), against a bare GL program drawing the same
// quads. Prints microseconds per frame for both, then ours / bare (goal <= 1.2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bare_gl_peer.hpp"
#include "picture_encoder.hpp"
#include "platform/egl/headless_surface.hpp"
#include "render/frame_renderer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// In-memory file source keyed by path; std::less<> lets find take the string_view directly, and an
// unknown path returns an error.
class Files : public zantho::GameFileReader {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files;
  zantho::Result<std::vector<uint8_t>> read_file(std::string_view path) const override {
    auto it = files.find(path);
    if (it == files.end()) return zantho::Error("missing");
    return it->second;
  }
};

// Runs f the given number of times and returns the middle sample in microseconds; with an even
// count it takes the upper middle, so 12 samples give index 6.
template <class F>
double median_us(int rounds, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  constexpr uint32_t kW = 1280, kH = 720, kSprites = 1000, kTextures = 10, kSize = 64;
  auto surface = zantho::platform::create_headless_surface(kW, kH);
  // Without a headless GL surface the program prints the reason and exits 0, so the benchmark
  // counts as skipped.
  if (!surface.ok()) {
    std::printf("no headless GL: %s\n", surface.error().to_string().c_str());
    return 0;
  }
  auto& device = (*surface)->device();
  std::printf("GPU: %s\n", device.renderer_name().c_str());

  Files files;
  zantho::MotionManager mm;
  std::vector<std::vector<uint8_t>> pixels;
  for (uint32_t t = 0; t < kTextures; ++t) {
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = static_cast<uint8_t>(t * 25);
      // Green follows the byte index divided by 64, and alpha cycles from 128 to 255 every 128
      // pixels, so blending sees varied coverage.
      rgba[i + 1] = static_cast<uint8_t>(i / 64);
      rgba[i + 2] = 90;
      rgba[i + 3] = static_cast<uint8_t>(128 + (i / 4) % 128);
    }
    zantho::picture::EncodeOptions o;
    o.width = o.height = kSize;
    const std::string path = "p" + std::to_string(t);
    files.files[path] = zantho::picture::encode(o, zantho::picture::stored_from_rgba(1, rgba));
    // Slot t+1 holds texture t, which is why texture_id below is tex+1 while the peer uses tex, so
    // both sides sample the same pixels.
    if (!mm.graphs[t + 1].load_texture(path, files.files[path]).ok()) return 1;
    pixels.push_back(std::move(rgba));
  }
  std::vector<bench::PeerQuad> quads;
  auto& pm = mm.prim_manager;
  for (uint32_t i = 0; i < kSprites; ++i) {
    const auto id = static_cast<int16_t>(i + 1);
    pm.prim_init_with_type(id, zantho::PrimType::PrimTypeSprt);
    if (!pm.set_prim_group_in(0, id).ok()) return 1;
    auto& p = pm.prim(id);
    p.alpha = 255;
    // Keeps each 64-pixel sprite inside the frame: x ranges over 0..1215; for example, i = 40
    // gives 1480 % 1216 = 264.
    p.x = static_cast<int16_t>((i * 37) % (kW - kSize));
    p.y = static_cast<int16_t>((i * 53) % (kH - kSize));
    // tex = i*10/1000 gives sprites 0 to 99 texture 0, 100 to 199 texture 1, and so on, so the
    // peer draws in ten runs.
    const int tex = static_cast<int>(i * kTextures / kSprites);
    p.texture_id = static_cast<int16_t>(tex + 1);
    quads.push_back({float(p.x), float(p.y), float(kSize), float(kSize), tex});
  }
  auto fr = zantho::FrameRenderer::create(device, kW, kH);
  if (!fr.ok()) return 1;

  const int rounds = 60;
  auto ours_frame = [&] {
    if (!(*fr)->render_virtual(device, mm, files).ok()) std::abort();
    if (!device.finish().ok()) std::abort();
  };
  bench::BareGlPeer peer(kW, kH, pixels, kSize);
  auto peer_frame = [&] { peer.frame(quads); };
  // These warm-up frames are not timed; ours uploads its pictures here.
  ours_frame();  // first frame uploads the pictures
  peer_frame();
  double ours = 0, bare = 0;
  // Interleave the two so that both see the same machine load.
  std::vector<double> a, b;
  // Five alternating batches of 12 frames each; the result is the median of the five batch
  // medians.
  for (int r = 0; r < 5; ++r) {
    a.push_back(median_us(rounds / 5, ours_frame));
    b.push_back(median_us(rounds / 5, peer_frame));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  ours = a[a.size() / 2];
  bare = b[b.size() / 2];
  std::printf("zantho tree of %u sprites: %.0f us/frame\n", kSprites, ours);
  std::printf("bare GL same quads:       %.0f us/frame\n", bare);
  std::printf("ratio (ours / bare, goal <= 1.2): %.3f\n", ours / bare);
  return 0;
}
