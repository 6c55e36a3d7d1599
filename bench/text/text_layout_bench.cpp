// Laying out and rasterising all 32 text slots, each holding 511 bytes of Japanese text
// with outline and shadow, at scale 1 and 2; the peer is bare FreeType rendering the
// same glyphs at the same pixel sizes in the same run. Prints ours, the peer's and the
// ratio (ours / peer), last.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "text/embedded_fonts.hpp"
#include "text/text_manager.hpp"
#include "base/utf8.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string japanese_text() {
  const std::string base =
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
      "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。";
  std::string out;
  while (out.size() + 3 <= 510) {
    for (char32_t c : zantho::utf8::decode(base)) {
      if (out.size() + 3 > 510) break;
      zantho::utf8::append(out, c);
    }
  }
  while (out.size() < 511) out += '!';
  return out;
}

template <class F>
double best_ms(int reps, F&& f) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

double ours(const zantho::FontEnumerator& fonts, const std::string& text, float scale, int reps) {
  zantho::TextManager tm;
  tm.set_render_scale(scale);
  const zantho::GaijiManager gaiji;
  return best_ms(reps, [&] {
    for (uint32_t s = 0; s < 32; ++s) {
      tm.set_text_buff(s, 900, 300);
      zantho::TextItem& it = tm.items[s];
      it.text_size1 = 24;
      it.outline_size1 = 2;
      it.shadow_distance = 2;
      it.color1 = {255, 255, 255, 255};
      it.color2 = {0, 0, 0, 255};
      it.color3 = {0, 0, 0, 128};
      it.parse_content_text(text);
      auto r = tm.rasterize_slot_if_needed(s, fonts, gaiji, true);
      if (!r) std::abort();
    }
  });
}

double peer(const std::string& text, float scale, int reps) {
  FT_Library lib;
  FT_Face face;
  const auto data = zantho::embedded_fonts::ms_gothic();
  if (FT_Init_FreeType(&lib) || FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face))
    std::abort();
  const std::u32string chars = zantho::utf8::decode(text);
  // The same pixel size the slot draws at (24 logical, outline 2 and shadow 2 scaled).
  const float o = std::max(std::round(scale * 2.0f), 1.0f);
  const float px = std::max((scale * 24.0f - o * 0.5f - o * 0.25f) * 0.95f, 1.0f);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(px)));
  volatile unsigned sink = 0;
  const double ms = best_ms(reps, [&] {
    for (int s = 0; s < 32; ++s)
      for (char32_t c : chars) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) std::abort();
        sink = sink + face->glyph->bitmap.rows;
      }
  });
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 5;
  auto fonts = zantho::FontEnumerator::create();
  if (!fonts) return 1;
  const std::string text = japanese_text();
  std::printf("text: %zu bytes, 32 slots, outline 2, shadow 2\n", text.size());
  double ours_total = 0, peer_total = 0;
  for (float scale : {1.0f, 2.0f}) {
    const double a = ours(*fonts, text, scale, reps);
    const double b = peer(text, scale, reps);
    std::printf("scale %.0f: zantho %.2f ms, freetype %.2f ms\n", scale, a, b);
    ours_total += a;
    peer_total += b;
  }
  std::printf("zantho %.2f ms  freetype %.2f ms  ratio %.2f\n", ours_total, peer_total, ours_total / peer_total);
  return 0;
}
