/*
 * Holds one picture slot's pixels and state. Pixels come either from a picture file's bytes
 * (picture, mask or glyph) or from raw RGBA buffers, and colour tone is applied in place. Pristine
 * file loads can drop their CPU pixels, keeping only a one-bit alpha hit mask, and re-read them
 * through the file reader on demand. Snapshots store either the file path and tone or the pixels
 * themselves. Loads, unload and toning bump `generation`, while eviction and restore do not, so
 * the GPU copy stays valid across them.
 */
#include "pictures/graph_buff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictures/picture_file.hpp"

namespace zantho {
namespace {

// NaN, infinite, zero or negative scales become 0, which text_texture_region reads as "no scale"
// and replaces with raster width over display width.
float sane_scale(float s) { return (std::isfinite(s) && s > 0) ? s : 0.0f; }

}  // namespace

Status GraphBuff::load_texture(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side) {
  return load_file(FileLoad::Picture, path, bytes, max_side);
}

Status GraphBuff::load_mask(std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side) {
  return load_file(FileLoad::Mask, path, bytes, max_side);
}

Status GraphBuff::load_gaiji_fontface_glyph(std::string_view path, std::span<const uint8_t> bytes) {
  return load_file(FileLoad::Gaiji, path, bytes, 0);
}

// Each kind accepts only its own texture types: pictures 24- or 32-bit, masks 8-bit, glyphs 1-bit
// with no size limit. A failed parse leaves the slot as it was.
Status GraphBuff::load_file(FileLoad kind, std::string_view path, std::span<const uint8_t> bytes, uint32_t max_side) {
  // Every error returned from here gains "load picture <path>" as context.
  auto fail = [&](Error e) -> Status { return std::move(e).context(fmt::format("load picture {}", path)); };
  Result<NvsgTexture> parsed =
      kind == FileLoad::Picture ? NvsgTexture::parse(bytes, {TextureType::Single24Bit, TextureType::Single32Bit},
                                                     max_side)
      : kind == FileLoad::Mask  ? NvsgTexture::parse(bytes, {TextureType::Single8Bit}, max_side)
                                : NvsgTexture::parse(bytes, {TextureType::Single1Bit});
  if (!parsed.ok()) return fail(std::move(parsed).error());
  // The glyph loader gives up the old glyph once the file parses.
  if (kind == FileLoad::Gaiji) unload();
  NvsgTexture& tex = parsed.value();
  // Nothing can draw or upload an empty picture.
  if (tex.width == 0 || tex.height == 0) {
    return fail(Error(fmt::format("picture has zero size {}x{}", tex.width, tex.height)));
  }
  Result<Image> img = tex.take_texture(0);
  if (!img.ok()) return fail(std::move(img).error());

  // Clearing first also resets scale, raster origin, hit mask, eviction and pixels_modified, which
  // a file load never sets again. A tone of 100 on each channel is the neutral value
  // set_color_tone treats as no change.
  unload();
  image = std::move(img).value();
  texture_ready = true;
  r_value = g_value = b_value = 100;
  offset_x = tex.offset_x;
  offset_y = tex.offset_y;
  width = tex.width;
  height = tex.height;
  u = tex.u;
  v = tex.v;
  display_width = width;
  display_height = height;
  texture_path = std::string(path);
  load_kind = kind == FileLoad::Picture ? GraphBuffLoadKind::Picture
              : kind == FileLoad::Mask  ? GraphBuffLoadKind::Mask
                                        : GraphBuffLoadKind::Gaiji;
  // Only pristine slots may be evicted, and ensure_cpu_pixels can re-parse only picture and mask
  // types, so glyph slots always keep their pixels.
  pristine = kind != FileLoad::Gaiji;
  ++generation;
  return ok_status();
}

// Example: 640x480 must come with exactly 1228800 bytes. Every size and origin must also stay
// under 65536 because the slot stores them as u16. Since the length check comes first, a wrong
// length is reported even when a side is too large.
Status GraphBuff::validate_raw_rgba_size(uint64_t length, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh,
                                         uint32_t ox, uint32_t oy) {
  if (w == 0 || h == 0 || dw == 0 || dh == 0) {
    return Error(fmt::format("load_from_buff: invalid size {}x{} (display {}x{})", w, h, dw, dh));
  }
  const uint64_t expected = uint64_t{w} * h * 4;  // cannot overflow 64 bits for 32-bit sides
  if (length != expected) {
    return Error(fmt::format("load_from_buff: invalid buffer length: got {}, expected {} ({}x{}x4)", length, expected,
                             w, h));
  }
  if (w >= 65536 || h >= 65536 || dw >= 65536 || dh >= 65536 || ox >= 65536 || oy >= 65536) {
    return Error(fmt::format("load_from_buff: size or origin too large for u16: {}x{} (display {}x{}, origin {},{})",
                             w, h, dw, dh, ox, oy));
  }
  return ok_status();
}

// With no path and pristine false, a raw slot is never evicted, and capture_snapshot_with_id
// always stores its pixels. Tone values and pixels_modified are left as they were.
void GraphBuff::finish_raw_load(uint32_t w, uint32_t h, uint32_t dw, uint32_t dh, uint32_t ox, uint32_t oy, float s) {
  texture_ready = true;
  pristine = false;
  texture_path.clear();
  offset_x = offset_y = 0;
  u = v = 0;
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);
  display_width = static_cast<uint16_t>(dw);
  display_height = static_cast<uint16_t>(dh);
  raster_origin_x = static_cast<uint16_t>(ox);
  raster_origin_y = static_cast<uint16_t>(oy);
  scale = sane_scale(s);
  evicted = false;
  load_kind = GraphBuffLoadKind::RawRgba;
  alpha_hit_mask.reset();
  ++generation;
}

// Validation runs before anything is touched, so a refused buffer leaves the slot unchanged. The
// vector is moved in, not copied.
Status GraphBuff::load_from_owned_rgba(std::vector<uint8_t> rgba, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh,
                                       uint32_t ox, uint32_t oy, float s) {
  ZANTHO_CHECK(validate_raw_rgba_size(rgba.size(), w, h, dw, dh, ox, oy));
  Image img;
  img.width = w;
  img.height = h;
  img.format = PixelFormat::Rgba8;
  img.pixels = std::move(rgba);
  image = std::move(img);
  finish_raw_load(w, h, dw, dh, ox, oy, s);
  return ok_status();
}

Status GraphBuff::load_text_from_buff_ref_with_display_size(std::span<const uint8_t> rgba, uint32_t w, uint32_t h,
                                                            uint32_t dw, uint32_t dh, uint32_t ox, uint32_t oy,
                                                            float s) {
  ZANTHO_CHECK(validate_raw_rgba_size(rgba.size(), w, h, dw, dh, ox, oy));
  // Reuses the held pixel vector when it is already RGBA8 of the same size, whose length then
  // equals rgba.size(); otherwise a new image is built.
  if (image && image->format == PixelFormat::Rgba8 && image->width == w && image->height == h) {
    std::memcpy(image->pixels.data(), rgba.data(), rgba.size());
  } else {
    Image img;
    img.width = w;
    img.height = h;
    img.format = PixelFormat::Rgba8;
    img.pixels.assign(rgba.begin(), rgba.end());
    image = std::move(img);
  }
  finish_raw_load(w, h, dw, dh, ox, oy, s);
  return ok_status();
}

// Resets everything except the r/g/b tone values. The generation bump tells the renderer to drop
// its GPU copy.
void GraphBuff::unload() {
  image.reset();
  alpha_hit_mask.reset();
  hit_mask_width = hit_mask_height = 0;
  texture_ready = false;
  texture_path.clear();
  scale = 0;
  offset_x = offset_y = 0;
  width = height = 0;
  display_width = display_height = 0;
  u = v = 0;
  raster_origin_x = raster_origin_y = 0;
  pristine = false;
  pixels_modified = false;
  evicted = false;
  load_kind = GraphBuffLoadKind::None;
  ++generation;
}

// Tone changes pixels in place and only works on RGBA8 pixels. Values go to apply_color_tone as
// given but are stored clamped to 0..200; for example, 250 is stored as 200.
void GraphBuff::set_color_tone(int32_t r, int32_t g, int32_t b) {
  if (!texture_ready || !image || image->format != PixelFormat::Rgba8) return;
  // Toning pixels that are already toned compounds: the file and the last tone
  // can no longer rebuild them, so a save must keep the pixels themselves.
  if (r_value != 100 || g_value != 100 || b_value != 100) pixels_modified = true;
  // Going back to neutral only records 100s. The pixels keep the earlier tone and the generation
  // does not change.
  if (r == 100 && g == 100 && b == 100) {
    r_value = g_value = b_value = 100;
    return;
  }
  apply_color_tone(image->pixels, 0, 1, 2, r, g, b);
  r_value = static_cast<uint8_t>(std::clamp(r, 0, 200));
  g_value = static_cast<uint8_t>(std::clamp(g, 0, 200));
  b_value = static_cast<uint8_t>(std::clamp(b, 0, 200));
  // Once toned, the pixels no longer match the file, so the slot can no longer be evicted and
  // reloaded.
  pristine = false;
  ++generation;
}

// Because a toned slot is never pristine, re-reading the file later gives back exactly the pixels
// dropped here. No generation bump, since the GPU copy is unchanged.
void GraphBuff::evict_cpu_pixels() {
  if (!texture_ready || !image || !pristine || texture_path.empty()) return;
  if (load_kind != GraphBuffLoadKind::Picture && load_kind != GraphBuffLoadKind::Mask) return;
  const Image& img = *image;
  const uint64_t count = img.pixel_count();
  // One bit per pixel in row-major order, set when the pixel's last (alpha) byte is nonzero. A
  // 100x100 picture needs (10000 + 63) / 64 = 157 words.
  std::vector<uint64_t> mask((count + 63) / 64, 0);
  const uint32_t bpp = img.bytes_per_pixel();
  for (uint64_t i = 0; i < count; ++i) {
    if (img.pixels[i * bpp + bpp - 1] != 0) mask[i / 64] |= uint64_t{1} << (i % 64);
  }
  alpha_hit_mask = std::move(mask);
  hit_mask_width = img.width;
  hit_mask_height = img.height;
  evicted = true;
  image.reset();
}

// Call before touching `image` on a slot that may be evicted. It re-parses with the same types the
// first load accepted, but without max_side. On failure the slot stays evicted with its hit mask.
Status GraphBuff::ensure_cpu_pixels(const GameFileReader& files) {
  if (!evicted) return ok_status();
  ZANTHO_TRY(std::vector<uint8_t> bytes, files.read_file(texture_path));
  auto parsed = load_kind == GraphBuffLoadKind::Mask
                    ? NvsgTexture::parse(bytes, {TextureType::Single8Bit})
                    : NvsgTexture::parse(bytes, {TextureType::Single24Bit, TextureType::Single32Bit});
  if (!parsed.ok()) return std::move(parsed).error().context(fmt::format("restore picture {}", texture_path));
  Result<Image> img = parsed->take_texture(0);
  if (!img.ok()) return std::move(img).error().context(fmt::format("restore picture {}", texture_path));
  image = std::move(img).value();
  evicted = false;
  alpha_hit_mask.reset();
  return ok_status();
}

// A slot with no mask answers true for every pixel. Example: width 100, pixel (5, 2) gives i =
// 205, word 3, bit 13. An index past the mask answers false.
bool GraphBuff::hit_mask_bit(uint32_t x, uint32_t y) const {
  if (!alpha_hit_mask) return true;
  const uint64_t i = uint64_t{hit_mask_width} * y + x;
  if (i / 64 >= alpha_hit_mask->size()) return false;
  return ((*alpha_hit_mask)[i / 64] >> (i % 64)) & 1;
}

// An evicted slot has no image and yields nothing. Sizes are narrowed to u16.
std::optional<AlphaMask> GraphBuff::export_alpha_mask() const {
  if (!image || image->width == 0 || image->height == 0) return std::nullopt;
  AlphaMask out;
  out.width = static_cast<uint16_t>(image->width);
  out.height = static_cast<uint16_t>(image->height);
  out.offset_x = offset_x;
  out.offset_y = offset_y;
  const uint64_t count = image->pixel_count();
  const uint32_t bpp = image->bytes_per_pixel();
  out.alpha.resize(count);
  for (uint64_t i = 0; i < count; ++i) out.alpha[i] = image->pixels[i * bpp + bpp - 1];
  return out;
}

// Maps a text raster of rw x rh to display space. The scale is the stored one if usable; otherwise
// it is rw over display width, which falls back to width, and stays 1 if both are 0. Example:
// display width 400, rw 800, no scale: s = 2, logical width 400, and raster origin 20 becomes 10.
std::optional<TextRegion> GraphBuff::text_texture_region(uint32_t rw, uint32_t rh,
                                                         std::optional<ClipRect> clip) const {
  if (rw == 0 || rh == 0) return std::nullopt;
  const float dw = static_cast<float>(display_width != 0 ? display_width : width);
  const float dh = static_cast<float>(display_height != 0 ? display_height : height);
  float s = 1.0f;
  if (std::isfinite(scale) && scale > 0) {
    s = scale;
  } else if (dw != 0) {
    s = static_cast<float>(rw) / dw;
  }
  if (!std::isfinite(s) || s == 0) return std::nullopt;
  const float lw = static_cast<float>(rw) / s, lh = static_cast<float>(rh) / s;
  if (!(lw > 0 && lh > 0)) return std::nullopt;
  const float ox = raster_origin_x / s, oy = raster_origin_y / s;
  TextRegion r;
  if (!clip) {
    r = {ox, oy, lw, lh, 0, 0, static_cast<float>(rw), static_cast<float>(rh)};
    return r;
  }
  // A clip width or height of 0 or less means the display size. Example, continuing the one above:
  // clip x 0, width 200 intersects [10, 410) to [10, 200). That gives dst_x 10, dst_w 190, src_x
  // 0, src_w 380.
  const float cx = clip->x, cy = clip->y;
  const float cw = clip->width <= 0 ? dw : clip->width;
  const float ch = clip->height <= 0 ? dh : clip->height;
  if (cw <= 0 || ch <= 0) return std::nullopt;
  const float x0 = std::max(cx, ox), y0 = std::max(cy, oy);
  const float x1 = std::min(cx + cw, ox + lw), y1 = std::min(cy + ch, oy + lh);
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  // Destination is relative to the clip origin; the source is that overlap scaled back into raster
  // pixels.
  r = {x0 - cx, y0 - cy, x1 - x0, y1 - y0, s * (x0 - ox), s * (y0 - oy), s * (x1 - x0), s * (y1 - y0)};
  return r;
}

// The error names the offset where the index began, not where reading stopped.
bool snapshot_decode(snapshot_codec::Decoder& d, GraphBuffLoadKind& kind) {
  const size_t at = d.position();
  uint32_t index = 0;
  if (!d.integer(index)) return false;
  if (index >= kGraphBuffLoadKindCount) {
    return d.fail(fmt::format("invalid value {} at offset {}: expected variant index 0 <= i < {}", index, at,
                              kGraphBuffLoadKindCount));
  }
  kind = static_cast<GraphBuffLoadKind>(index);
  return true;
}

// Scale and raster origin are not stored. Values above 32767 wrap negative in the int16 fields,
// which apply_snapshot_v1 undoes through uint16.
GraphBuffSnapshotV1 GraphBuff::capture_snapshot_with_id(uint16_t id) const {
  GraphBuffSnapshotV1 s;
  s.id = id;
  s.r_value = r_value;
  s.g_value = g_value;
  s.b_value = b_value;
  s.texture_ready = texture_ready;
  s.texture_path = texture_path;
  s.offset_x = static_cast<int16_t>(offset_x);
  s.offset_y = static_cast<int16_t>(offset_y);
  s.width = static_cast<int16_t>(width);
  s.height = static_cast<int16_t>(height);
  // A display size of 0 is stored as the picture's own size.
  s.display_width = static_cast<int16_t>(display_width != 0 ? display_width : width);
  s.display_height = static_cast<int16_t>(display_height != 0 ? display_height : height);
  s.u = static_cast<int16_t>(u);
  s.v = static_cast<int16_t>(v);
  s.load_kind = load_kind;
  // Pixels are stored, as RGBA8, only for path-less raw slots or toned-after-toned pixels.
  // Otherwise applying re-reads the file and re-tones it. An evicted slot has no image, but it is
  // pristine with a path, so nothing is lost.
  if (image && (texture_path.empty() || pixels_modified)) s.rgba = image->to_rgba8().pixels;
  return s;
}

Status GraphBuff::apply_snapshot_v1(const GraphBuffSnapshotV1& s, const GameFileReader& files, uint32_t max_side) {
  // Clearing first means any failure below leaves the slot empty.
  unload();
  // The file branch overwrites these with 100 on load, and set_color_tone restores them. The raw
  // branch never touches tone, so they stay as set here.
  r_value = s.r_value;
  g_value = s.g_value;
  b_value = s.b_value;
  if (!s.texture_path.empty() && !s.rgba) {
    auto bytes = files.read_file(s.texture_path);
    if (!bytes.ok()) {
      return Error(fmt::format("apply_snapshot_v1: failed to read {} from vfs: {}", s.texture_path,
                               bytes.error().to_string()));
    }
    // Picture, and any other kind stored with a path, reloads as a picture.
    switch (s.load_kind) {
      case GraphBuffLoadKind::Mask: ZANTHO_CHECK(load_mask(s.texture_path, *bytes, max_side)); break;
      case GraphBuffLoadKind::Gaiji: ZANTHO_CHECK(load_gaiji_fontface_glyph(s.texture_path, *bytes)); break;
      default: ZANTHO_CHECK(load_texture(s.texture_path, *bytes, max_side)); break;
    }
    // Example: a stored tone of 150,100,100 is applied once to the freshly loaded pixels.
    // pixels_modified stays false, because the tone before was neutral.
    set_color_tone(s.r_value, s.g_value, s.b_value);
    return ok_status();
  }
  if (s.rgba) {
    // Sizes are stored signed; a negative one turns into a huge value and is refused.
    auto as_u32 = [](int16_t x) { return static_cast<uint32_t>(static_cast<uint16_t>(x)); };
    ZANTHO_CHECK(load_text_from_buff_ref_with_display_size(*s.rgba, as_u32(s.width), as_u32(s.height),
                                                           as_u32(s.display_width), as_u32(s.display_height), 0, 0,
                                                           0.0f));
    // These overwrite what the raw load set, so the slot keeps its file identity while holding
    // stored pixels. It stays non-pristine and is never evicted.
    offset_x = static_cast<uint16_t>(s.offset_x);
    offset_y = static_cast<uint16_t>(s.offset_y);
    u = static_cast<uint16_t>(s.u);
    v = static_cast<uint16_t>(s.v);
    texture_path = s.texture_path;
    texture_ready = s.texture_ready;
    load_kind = s.load_kind;
    // Keeps the pixels in the next snapshot too, since the file alone cannot rebuild them.
    if (!texture_path.empty()) pixels_modified = true;
    ++generation;
  }
  // A snapshot with neither path nor pixels leaves the slot unloaded, with only its tone values.
  return ok_status();
}

Status copy_rect_clipped(const Image& src, uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh, Image& dst, int32_t dx,
                         int32_t dy) {
  if (dst.format != PixelFormat::Rgba8) return Error("copy_rect_clipped: dest image is not in RGBA8 format");
  // Clips the destination to dst and shifts the source start by what was cut off. Example: dx =
  // -3, sw = 10 gives x0 = 0, sx0 = sx + 3 and w = 7 when dst is wide enough.
  const int64_t x0 = std::max<int64_t>(dx, 0), y0 = std::max<int64_t>(dy, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{dx} + sw, dst.width);
  const int64_t y1 = std::min<int64_t>(int64_t{dy} + sh, dst.height);
  // A rectangle wholly outside dst copies nothing and still succeeds.
  if (!(x1 > x0 && y1 > y0)) return ok_status();
  const int64_t sx0 = sx + (x0 - dx), sy0 = sy + (y0 - dy), w = x1 - x0, h = y1 - y0;
  // The source is not clipped: a rectangle that would read past src is an error, not trimmed.
  if (sx0 < sx || sy0 < sy || sx0 + w > int64_t{sx} + sw || sy0 + h > int64_t{sy} + sh || sx0 + w > src.width ||
      sy0 + h > src.height) {
    return Error(fmt::format(
        "copy_rect_clipped: computed source rect out of bounds (sx0={},sy0={},w={},h={}, src=({}, {}, {}, {}))", sx0,
        sy0, w, h, sx, sy, sw, sh));
  }
  const uint32_t sbpp = src.bytes_per_pixel();
  for (int64_t row = 0; row < h; ++row) {
    for (int64_t col = 0; col < w; ++col) {
      const uint8_t* sp = &src.pixels[((sy0 + row) * src.width + sx0 + col) * sbpp];
      uint8_t* dp = &dst.pixels[((y0 + row) * dst.width + x0 + col) * 4];
      // Any source that is not 4 bytes per pixel is read as a luma byte followed by an alpha byte.
      if (sbpp == 4) {
        std::memcpy(dp, sp, 4);
      } else {
        dp[0] = dp[1] = dp[2] = sp[0];
        dp[3] = sp[1];
      }
    }
  }
  return ok_status();
}

}  // namespace zantho
