// The H.263-style deblocking filter that WMV2 streams may switch on in their
// extradata. It runs on each macroblock right after it is reconstructed and
// smooths the edges towards the macroblocks already decoded.
#include <algorithm>
#include <cstdlib>

#include "loop_filter.hpp"

namespace zantho::wmv {
namespace {

constexpr uint8_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                   7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

inline uint8_t clamp_pixel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Filters 8 sample pairs across an edge; `along` steps along the edge and
// `across` crosses it (p0 p1 | p2 p3).
void filter_edge(uint8_t* src, int along, int across, unsigned qscale) {
  const int strength = kStrength[qscale & 31];
  for (int k = 0; k < 8; ++k) {
    uint8_t* s = src + k * along;
    int p0 = s[-2 * across], p1 = s[-across], p2 = s[0], p3 = s[across];
    int d = (p0 - p3 + 4 * (p2 - p1)) / 8;
    int d1;
    if (d < -2 * strength) d1 = 0;
    else if (d < -strength) d1 = -2 * strength - d;
    else if (d < strength) d1 = d;
    else if (d < 2 * strength) d1 = 2 * strength - d;
    else d1 = 0;
    p1 = clamp_pixel(p1 + d1);
    p2 = clamp_pixel(p2 - d1);
    s[-across] = uint8_t(p1);
    s[0] = uint8_t(p2);
    int ad1 = std::abs(d1) >> 1;
    int d2 = std::clamp((p0 - p3) / 4, -ad1, ad1);
    s[-2 * across] = uint8_t(p0 - d2);
    s[across] = uint8_t(p3 + d2);
  }
}

// Edge between row -1 and row 0 of the 8 samples at src.
void v_filter(uint8_t* src, int stride, unsigned q) { filter_edge(src, 1, stride, q); }
// Edge between column -1 and column 0 of the 8 rows at src.
void h_filter(uint8_t* src, int stride, unsigned q) { filter_edge(src, stride, 1, q); }

}  // namespace

void loop_filter_mb(WorkPicture& pic, int mb_x, int mb_y, int mb_w, int mb_h, const uint8_t* skip_map,
                    unsigned qscale) {
  const int ls = pic.y.width, uvls = pic.u.width;
  uint8_t* y = pic.y.row(16 * mb_y) + 16 * mb_x;
  uint8_t* cb = pic.u.row(8 * mb_y) + 8 * mb_x;
  uint8_t* cr = pic.v.row(8 * mb_y) + 8 * mb_x;
  const auto skipped = [&](int x, int yy) { return skip_map != nullptr && skip_map[yy * mb_w + x] != 0; };
  const unsigned qp_c = skipped(mb_x, mb_y) ? 0 : qscale;
  if (qp_c) {
    v_filter(y + 8 * ls, ls, qp_c);
    v_filter(y + 8 * ls + 8, ls, qp_c);
  }
  if (mb_y) {
    const unsigned qp_tt = skipped(mb_x, mb_y - 1) ? 0 : qscale;
    const unsigned qp_tc = qp_c ? qp_c : qp_tt;
    if (qp_tc) {
      v_filter(y, ls, qp_tc);
      v_filter(y + 8, ls, qp_tc);
      v_filter(cb, uvls, qp_tc);
      v_filter(cr, uvls, qp_tc);
    }
    if (qp_tt) h_filter(y - 8 * ls + 8, ls, qp_tt);
    if (mb_x) {
      const unsigned qp_dt = (qp_tt || skipped(mb_x - 1, mb_y - 1)) ? qp_tt : qscale;
      if (qp_dt) {
        h_filter(y - 8 * ls, ls, qp_dt);
        h_filter(cb - 8 * uvls, uvls, qp_dt);
        h_filter(cr - 8 * uvls, uvls, qp_dt);
      }
    }
  }
  if (qp_c) {
    h_filter(y + 8, ls, qp_c);
    if (mb_y + 1 == mb_h) h_filter(y + 8 * ls + 8, ls, qp_c);
  }
  if (mb_x) {
    const unsigned qp_lc = (qp_c || skipped(mb_x - 1, mb_y)) ? qp_c : qscale;
    if (qp_lc) {
      h_filter(y, ls, qp_lc);
      if (mb_y + 1 == mb_h) {
        h_filter(y + 8 * ls, ls, qp_lc);
        h_filter(cb, uvls, qp_lc);
        h_filter(cr, uvls, qp_lc);
      }
    }
  }
}

}  // namespace zantho::wmv
