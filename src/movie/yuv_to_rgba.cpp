/*
 * Converts 4:2:0 YUV to packed RGBA using integer limited-range sums. yuv420_to_rgba walks the
 * destination rows, maps each to a source row by nearest neighbour, and converts that source row
 * with a row function that best_row picks once: AVX2, SSE2 or the plain loop. The vector rows
 * compute the plain loop's 32-bit sums, saturate to the same 0..255, and hand their last
 * fewer-than-sixteen pixels to the plain loop. Chroma comes either from separate planes (step 1)
 * or from interleaved U,V pairs (step 2, with V one byte after U).
 */
#include "movie/yuv_to_rgba.hpp"

#include <algorithm>
#include <cstring>

#include "common/fresh_pages.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZANTHO_YUV_X86 1
#endif

namespace zantho {
namespace yuv_rows {
namespace {

inline uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

void convert_row_plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t step, uint32_t width,
                       uint8_t floor, ColourMatrix matrix, uint8_t* px) {
  const codec::LimitedRangeWeights k = codec::limited_range_weights(matrix);
  for (uint32_t x = 0; x < width; ++x, px += 4) {
    // Luma below floor is raised to it first. With no chroma, Y 16 gives 298*16-4640 = 128, which
    // shifts to 0, and Y 235 gives 65390, which shifts to 255.
    const int c = 298 * std::max<int>(y[x], floor) - 4640;
    // Each chroma sample serves two neighbouring pixels. With step 2, index (x/2)*2 lands on the U
    // of the pair, and V sits one byte on because v is u+1.
    const int cu = int(u[(x / 2) * step]) - 128, cv = int(v[(x / 2) * step]) - 128;
    px[0] = clamp8((c + k.rv * cv) >> 8);
    px[1] = clamp8((c - k.gu * cu - k.gv * cv) >> 8);
    px[2] = clamp8((c + k.bu * cu) >> 8);
    px[3] = 255;
  }
}

#ifdef ZANTHO_YUV_X86
namespace {

// Two 16-bit weights side by side, the first in the low half, as madd pairs them.
constexpr int32_t pair16(int lo, int hi) { return int32_t(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)); }

// The plain row's sums in 32 bits: (Y, 1) pairs times (298, -4640) and
// (V, U) pairs times each channel's chroma weights, shifted and saturated
// exactly as clamp8 does.
struct Weights128 {
  // Each 32-bit lane holds a (V weight, U weight) pair, so madd against (V, U) lanes yields V*lo +
  // U*hi. Green negates both weights to give -gv*cv - gu*cu.
  explicit Weights128(const codec::LimitedRangeWeights& k)
      : r(_mm_set1_epi32(pair16(k.rv, 0))), g(_mm_set1_epi32(pair16(-k.gv, -k.gu))),
        b(_mm_set1_epi32(pair16(0, k.bu))) {}
  __m128i y = _mm_set1_epi32(pair16(298, -4640));
  __m128i r, g, b;
  __m128i one = _mm_set1_epi16(1);
};

// Eight pixels: luma and centred chroma as 16-bit lanes; three channels as
// 16-bit lanes in 0..255 range after saturation.
__attribute__((target("sse2"))) inline void channels8(const Weights128& k, __m128i y16, __m128i u16, __m128i v16,
                                                      __m128i& r, __m128i& g, __m128i& b) {
  // Pairing each luma with 1 makes madd yield 298*Y-4640 per pixel in 32 bits: pixels 0..3 in ylo
  // and 4..7 in yhi.
  const __m128i ylo = _mm_madd_epi16(_mm_unpacklo_epi16(y16, k.one), k.y);
  const __m128i yhi = _mm_madd_epi16(_mm_unpackhi_epi16(y16, k.one), k.y);
  const __m128i vulo = _mm_unpacklo_epi16(v16, u16), vuhi = _mm_unpackhi_epi16(v16, u16);
  auto channel = [&](__m128i w) {
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(ylo, _mm_madd_epi16(vulo, w)), 8);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(yhi, _mm_madd_epi16(vuhi, w)), 8);
    // packs_epi32 saturates to int16, and the later packus_epi16 saturates to 0..255; together
    // they match clamp8 for any sum.
    return _mm_packs_epi32(lo, hi);
  };
  r = channel(k.r);
  g = channel(k.g);
  b = channel(k.b);
}

__attribute__((target("sse2"))) void row_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t step,
                                              uint32_t width, uint8_t floor, ColourMatrix matrix, uint8_t* px) {
  const Weights128 k(codec::limited_range_weights(matrix));
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), low = _mm_set1_epi16(0xFF);
  const __m128i floor8 = _mm_set1_epi8(char(floor)), alpha = _mm_set1_epi8(char(0xFF));
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, px += 64) {
    // max_epu8 applies the luma floor to all sixteen bytes at once.
    const __m128i luma = _mm_max_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)), floor8);
    __m128i cu, cv;  // eight chroma samples as 16-bit lanes
    // Sixteen pixels need eight U,V pairs, which are exactly the sixteen bytes at u+x. U sits in
    // the even bytes and V in the odd bytes, so a mask and a shift split them. Neither branch
    // reads past the bytes the plain loop would read for these pixels.
    if (step == 2) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
      cu = _mm_and_si128(pairs, low);
      cv = _mm_srli_epi16(pairs, 8);
    } else {
      cu = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero);
      cv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero);
    }
    cu = _mm_sub_epi16(cu, bias);
    cv = _mm_sub_epi16(cv, bias);
    __m128i r0, g0, b0, r1, g1, b1;
    // Unpacking a chroma register with itself doubles each sample, so pixels 2i and 2i+1 get
    // chroma i, as in the plain loop.
    channels8(k, _mm_unpacklo_epi8(luma, zero), _mm_unpacklo_epi16(cu, cu), _mm_unpacklo_epi16(cv, cv), r0, g0, b0);
    channels8(k, _mm_unpackhi_epi8(luma, zero), _mm_unpackhi_epi16(cu, cu), _mm_unpackhi_epi16(cv, cv), r1, g1, b1);
    // The three channels go to bytes for sixteen pixels. The unpacks that follow interleave R,G
    // and B,A, and then both pairs, into four groups of four RGBA pixels in order.
    const __m128i r = _mm_packus_epi16(r0, r1), g = _mm_packus_epi16(g0, g1), b = _mm_packus_epi16(b0, b1);
    const __m128i rg_lo = _mm_unpacklo_epi8(r, g), rg_hi = _mm_unpackhi_epi8(r, g);
    const __m128i ba_lo = _mm_unpacklo_epi8(b, alpha), ba_hi = _mm_unpackhi_epi8(b, alpha);
    auto* out = reinterpret_cast<__m128i*>(px);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg_lo, ba_lo));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg_hi, ba_hi));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg_hi, ba_hi));
  }
  // The tail starts at a multiple of 16, so x/2 is exact and the chroma pointers line up with the
  // plain loop's indexing.
  if (x < width) convert_row_plain(y + x, u + (x / 2) * step, v + (x / 2) * step, step, width - x, floor, matrix, px);
}

// One channel of sixteen pixels as 16-bit lanes, not yet clamped.
__attribute__((target("avx2"))) inline __m256i channel256(__m256i ylo, __m256i yhi, __m256i vulo, __m256i vuhi,
                                                          __m256i w) {
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(ylo, _mm256_madd_epi16(vulo, w)), 8);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(yhi, _mm256_madd_epi16(vuhi, w)), 8);
  return _mm256_packs_epi32(lo, hi);
}

// Sixteen pixels a step in 256-bit lanes, the same sums. Lanes stay in pixel
// order: the in-lane unpacks before the multiplies are undone by the in-lane
// packs after them, and the last interleave is put in order across lanes.
__attribute__((target("avx2"))) void row_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t step,
                                              uint32_t width, uint8_t floor, ColourMatrix matrix, uint8_t* px) {
  const codec::LimitedRangeWeights w = codec::limited_range_weights(matrix);
  const __m256i ky = _mm256_set1_epi32(pair16(298, -4640));
  const __m256i kr = _mm256_set1_epi32(pair16(w.rv, 0));
  const __m256i kg = _mm256_set1_epi32(pair16(-w.gv, -w.gu));
  const __m256i kb = _mm256_set1_epi32(pair16(0, w.bu));
  const __m256i one = _mm256_set1_epi16(1), bias = _mm256_set1_epi16(128), floor16 = _mm256_set1_epi16(floor);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
  // Each 16-bit lane ORs a clamped blue into the low byte and puts 255 alpha in the high byte,
  // which makes the B,A byte pair.
  const __m256i alpha = _mm256_set1_epi16(int16_t(uint16_t(0xFF00)));
  const __m128i low = _mm_set1_epi16(0xFF), zero128 = _mm_setzero_si128();
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, px += 64) {
    const __m256i luma =
        _mm256_max_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), floor16);
    __m128i cu, cv;  // eight chroma samples in the low bytes
    if (step == 2) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
      // Packing squeezes the split U and V into their low eight bytes, so that both layouts share
      // the widening path below.
      cu = _mm_packus_epi16(_mm_and_si128(pairs, low), zero128);
      cv = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), zero128);
    } else {
      cu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
      cv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
    }
    // Unpacking the eight chroma bytes with themselves before widening doubles each sample for its
    // two pixels, as in the SSE2 path.
    const __m256i u16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cu, cu)), bias);
    const __m256i v16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cv, cv)), bias);
    const __m256i ylo = _mm256_madd_epi16(_mm256_unpacklo_epi16(luma, one), ky);
    const __m256i yhi = _mm256_madd_epi16(_mm256_unpackhi_epi16(luma, one), ky);
    const __m256i vulo = _mm256_unpacklo_epi16(v16, u16), vuhi = _mm256_unpackhi_epi16(v16, u16);
    const __m256i r = channel256(ylo, yhi, vulo, vuhi, kr), g = channel256(ylo, yhi, vulo, vuhi, kg);
    const __m256i b = channel256(ylo, yhi, vulo, vuhi, kb);
    // Each channel is clamped to 0..255 in its 16-bit lane. Green shifted into the high byte then
    // pairs with red as the R,G bytes of a pixel.
    const __m256i rg = _mm256_or_si256(_mm256_min_epi16(_mm256_max_epi16(r, zero), top),
                                       _mm256_slli_epi16(_mm256_min_epi16(_mm256_max_epi16(g, zero), top), 8));
    const __m256i ba = _mm256_or_si256(_mm256_min_epi16(_mm256_max_epi16(b, zero), top), alpha);
    const __m256i lo = _mm256_unpacklo_epi16(rg, ba), hi = _mm256_unpackhi_epi16(rg, ba);
    // The in-lane unpacks leave pixels 0..3 and 8..11 in lo, and 4..7 and 12..15 in hi. The two
    // permutes put pixels 0..7 in the first store and 8..15 in the second.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  if (x < width) convert_row_plain(y + x, u + (x / 2) * step, v + (x / 2) * step, step, width - x, floor, matrix, px);
}

}  // namespace
#endif

RowFn avx2_row() {
#ifdef ZANTHO_YUV_X86
  // Null on non-x86 builds or when the CPU lacks AVX2, so best_row falls through to the next
  // choice.
  if (__builtin_cpu_supports("avx2")) return row_avx2;
#endif
  return nullptr;
}

RowFn sse2_row() {
#ifdef ZANTHO_YUV_X86
  if (__builtin_cpu_supports("sse2")) return row_sse2;
#endif
  return nullptr;
}

RowFn best_row() {
  // A function-local static, so the choice is made once, on the first call, even when several
  // threads call at once.
  static const RowFn best = [] {
    if (RowFn f = avx2_row()) return f;
    if (RowFn f = sse2_row()) return f;
    return &convert_row_plain;
  }();
  return best;
}

}  // namespace yuv_rows

// Sizes below 1 count as 1. Every destination row is written, either converted, copied or zeroed.
void yuv420_to_rgba(const YuvPicture& in, uint32_t dw, uint32_t dh, std::vector<uint8_t>& out) {
  dw = std::max(dw, 1u);
  dh = std::max(dh, 1u);
  codec::resize_prefaulted(out, size_t(dw) * dh * 4);
  const uint32_t sw = std::max(in.width, 1u), sh = std::max(in.height, 1u);
  const bool nv12 = in.layout == ChromaLayout::Interleaved;
  const size_t step = nv12 ? 2 : 1;
  // The chroma bytes one row needs: ceil(width/2) samples times step. A width of 5 needs 3 bytes
  // planar and 6 bytes NV12.
  const size_t chroma_row = step * ((size_t(sw) + 1) / 2);
  // When any plane is missing, or the size is zero, every row below is zeroed.
  const bool planes = in.width > 0 && in.height > 0 && in.y && in.u && (nv12 || in.v);
  const yuv_rows::RowFn convert = yuv_rows::best_row();
  // With a width change each source row is converted once into `row` and
  // picked from; otherwise straight into the destination.
  std::vector<uint8_t> row(sw != dw ? size_t(sw) * 4 : 0);
  std::vector<uint32_t> columns(sw != dw ? dw : 0);
  // Each destination column's source column, as x * sw / dw in 64 bits; it is only needed when the
  // widths differ.
  for (uint32_t x = 0; x < columns.size(); ++x) columns[x] = std::min(uint32_t(uint64_t(x) * sw / dw), sw - 1);
  for (uint32_t y = 0; y < dh; ++y) {
    uint8_t* dst = out.data() + size_t(y) * dw * 4;
    const uint32_t sy = std::min(uint32_t(uint64_t(y) * sh / dh), sh - 1);
    // A destination row that maps to the same source row as the one before is copied from it
    // rather than converted again. With sh 360 and dh 720, rows 1, 3, 5, and so on are copies.
    if (y > 0 && sy == std::min(uint32_t(uint64_t(y - 1) * sh / dh), sh - 1)) {
      std::memcpy(dst, dst - size_t(dw) * 4, size_t(dw) * 4);  // a row shown twice
      continue;
    }
    // Chroma rows are shared by pairs of luma rows in 4:2:0, hence sy / 2.
    const size_t ly = size_t(sy) * in.y_stride, cy = size_t(sy / 2) * in.c_stride;
    // A row whose luma or chroma bytes would fall outside the given lengths is zeroed, leaving it
    // transparent, where converted pixels have alpha 255.
    if (!planes || ly + sw > in.y_len || cy + chroma_row > in.c_len) {
      std::memset(dst, 0, size_t(dw) * 4);
      continue;
    }
    const uint8_t* u = in.u + cy;
    const uint8_t* v = nv12 ? u + 1 : in.v + cy;
    // With equal widths the source row is converted straight into the destination, since both hold
    // sw pixels.
    if (columns.empty()) {
      convert(in.y + ly, u, v, step, sw, in.luma_floor, in.matrix, dst);
      continue;
    }
    convert(in.y + ly, u, v, step, sw, in.luma_floor, in.matrix, row.data());
    // With differing widths the source row is converted once into row, and each destination pixel
    // copies its mapped column from it.
    for (uint32_t x = 0; x < dw; ++x) std::memcpy(dst + size_t(x) * 4, row.data() + size_t(columns[x]) * 4, 4);
  }
}

}  // namespace zantho
