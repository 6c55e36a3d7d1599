// Laying out and rasterising all 32 text slots, each holding 511 bytes of Japanese text
// with outline and shadow, at scale 1 and 2. Two peers run in the same process:
//  - bare FreeType rendering the same glyphs at the same pixel sizes (no placing, no
//    blending), printed first for comparison with older figures;
//  - a plain program doing the same work as a slot: FreeType renders each glyph at the
//    same size, a buffer of the slot's size is cleared, and each glyph's mask is blended
//    into it six times (shadow, four outline passes, body) with the slot's colours by a
//    plain per-pixel source-over, placed line by line with the same advances and wraps.
// The ratio printed last is ours over the second peer.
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

struct Rgba {
  unsigned r, g, b, a;
};

// The embedded face the slots draw with, opened in its own FreeType library.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face() {
    const auto data = zantho::embedded_fonts::ms_gothic();
    if (FT_Init_FreeType(&lib) || FT_New_Memory_Face(lib, data.data(), static_cast<FT_Long>(data.size()), 0, &face))
      std::abort();
  }
  ~Face() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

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
  const Face opened;
  const FT_Face face = opened.face;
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
  return ms;
}


// Straight-alpha source-over of one coverage mask, as a program would write it.
void plain_blend(std::vector<uint8_t>& buf, int w, int h, int x0, int y0, const FT_Bitmap& bm, Rgba c) {
  for (int i = 0; i < static_cast<int>(bm.rows); ++i) {
    const int y = y0 + i;
    if (y < 0 || y >= h) continue;
    for (int j = 0; j < static_cast<int>(bm.width); ++j) {
      const int x = x0 + j;
      if (x < 0 || x >= w) continue;
      const unsigned sa = bm.buffer[i * bm.pitch + j] * c.a / 255;
      if (sa == 0) continue;
      uint8_t* d = &buf[(static_cast<size_t>(y) * w + x) * 4];
      const unsigned da = d[3] * (255 - sa) / 255;
      const unsigned oa = sa + da;
      d[0] = static_cast<uint8_t>((c.r * sa + d[0] * da) / oa);
      d[1] = static_cast<uint8_t>((c.g * sa + d[1] * da) / oa);
      d[2] = static_cast<uint8_t>((c.b * sa + d[2] * da) / oa);
      d[3] = static_cast<uint8_t>(oa);
    }
  }
}

double peer_placed(const std::string& text, float scale, int reps) {
  const Face opened;
  const FT_Face face = opened.face;
  const std::u32string chars = zantho::utf8::decode(text);
  // The slot's raster, glyph size (measured from descender to ascender, as the slot
  // measures it), outline and shadow offsets and advance spacing, at this scale.
  const int w = static_cast<int>(std::lround(900 * scale)), h = static_cast<int>(std::lround(300 * scale));
  const int o = std::max(static_cast<int>(std::lround(scale * 2.0f)), 1);
  const float px = std::max((scale * 24.0f - o * 0.5f - o * 0.25f) * 0.95f, 1.0f);
  const double em = px * face->units_per_EM / std::max(face->ascender - face->descender, 1);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0)), 72, 72);
  const int ascent = static_cast<int>(std::ceil(px * face->ascender / std::max(face->ascender - face->descender, 1)));
  const int line_h = static_cast<int>(std::lround(24 * scale));
  const int r = (o + 3) / 4, k = (o + 3) / 4;
  const int spacing = static_cast<int>(std::lround(scale * ((2 + 2 * 2 + 3) / 4)));
  const Rgba body{255, 255, 255, 255}, outline{0, 0, 0, 255}, shadow{0, 0, 0, 128};
  std::vector<uint8_t> buf(static_cast<size_t>(w) * h * 4);
  volatile unsigned sink = 0;
  const double ms = best_ms(reps, [&] {
    for (int s = 0; s < 32; ++s) {
      std::fill(buf.begin(), buf.end(), uint8_t{0});
      int pen = 0, top = 0;
      for (char32_t c : chars) {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) std::abort();
        const FT_GlyphSlot g = face->glyph;
        const int adv = static_cast<int>((g->advance.x + 63) / 64) + spacing;
        if (pen != 0 && pen + adv > w) {
          pen = 0;
          top += line_h;
        }
        const int x = pen + g->bitmap_left, y = top + ascent - g->bitmap_top;
        plain_blend(buf, w, h, x + k, y + k, g->bitmap, shadow);
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx)
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= r * r) plain_blend(buf, w, h, x + dx, y + dy, g->bitmap, outline);
        plain_blend(buf, w, h, x, y, g->bitmap, body);
        pen += adv;
      }
      sink = sink + buf[(static_cast<size_t>(line_h) * w + 40) * 4 + 3];
    }
  });
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 5;
  auto fonts = zantho::FontEnumerator::create();
  if (!fonts) return 1;
  const std::string text = japanese_text();
  std::printf("text: %zu bytes, 32 slots, outline 2, shadow 2\n", text.size());
  double ours_total = 0, bare_total = 0, plain_total = 0;
  for (float scale : {1.0f, 2.0f}) {
    // Alternated, so a change in the machine's load falls on both sides.
    const double a = ours(*fonts, text, scale, reps);
    const double b = peer(text, scale, reps);
    const double p = peer_placed(text, scale, reps);
    std::printf("scale %.0f: zantho %.2f ms, bare freetype %.2f ms, freetype placed and blended %.2f ms\n", scale, a,
                b, p);
    ours_total += a;
    bare_total += b;
    plain_total += p;
  }
  std::printf("zantho %.2f ms  bare freetype (rendering only) %.2f ms  ratio %.2f\n", ours_total, bare_total,
              ours_total / bare_total);
  std::printf("zantho %.2f ms  freetype placed and blended %.2f ms  ratio %.2f\n", ours_total, plain_total,
              ours_total / plain_total);
  return 0;
}
