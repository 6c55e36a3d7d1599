/*
 * Builds the mask dissolve image: RGBA8 pixels whose alpha is the mask passed through a 256-entry
 * table chosen by dissolve type and alpha. The fade-in types take colour from a stored snapshot,
 * with the mask resampled to the snapshot's size; fade-out uses a fresh image of the mask's size.
 * prepare caches the mask by path, generation and snapshot serial, rebuilds only the table when
 * just the alpha changed, and bumps version whenever alpha bytes are rewritten.
 */
#include "render/mask_dissolve.hpp"

#include <algorithm>

namespace zantho {
namespace {

bool uses_snapshot_type(DissolveType t) { return t == DissolveType::MaskFadeIn || t == DissolveType::MaskFadeInOut; }
bool is_mask_type(DissolveType t) { return uses_snapshot_type(t) || t == DissolveType::MaskFadeOut; }

}  // namespace

void MaskDissolveFrame::store_snapshot(std::vector<uint8_t> rgba, uint32_t width, uint32_t height, uint32_t serial) {
  // Too-short buffers are dropped and the old snapshot kept, so prepare can copy W x H x 4 bytes
  // unchecked.
  if (rgba.size() < uint64_t{width} * height * 4) return;
  snapshot_rgba = std::move(rgba);
  snapshot_width = width;
  snapshot_height = height;
  snapshot_serial = serial;
}

bool MaskDissolveFrame::needs_snapshot(const MainDissolve& d) const {
  return uses_snapshot_type(d.dissolve_type) && (!snapshot_rgba || snapshot_serial != d.serial);
}

void MaskDissolveFrame::clear() {
  cached_path.reset();
  mask_values.clear();
  image.reset();
}

void MaskDissolveFrame::prepare(const MotionManager& motion) {
  const MainDissolve& d = motion.dissolve;
  const GraphBuff& mask = d.mask;
  const DissolveType type = d.dissolve_type;
  const bool with_snapshot = uses_snapshot_type(type) && snapshot_rgba && snapshot_serial == d.serial;

  // Nothing is built without a mask image, for non-mask types, or while a snapshot type lacks a
  // matching snapshot; leaving mask types entirely also drops the snapshot.
  if (!mask.image || !is_mask_type(type) || (uses_snapshot_type(type) && !with_snapshot)) {
    clear();
    if (!is_mask_type(type)) snapshot_rgba.reset();
    return;
  }

  const float o = std::clamp(d.alpha, 0.0f, 1.0f);
  uint16_t key = 0;
  int threshold = 0, w = 0;
  if (type == DissolveType::MaskFadeIn) {
    // Hard threshold: alpha 0.25 gives threshold 191, and bit 15 keeps these keys apart from ramp
    // widths, which top out at 510.
    threshold = static_cast<int>((1.0f - o) * 255.0f);
    key = static_cast<uint16_t>(threshold | 0x8000);
  } else {
    // Ramp width rounded to nearest; alpha 0.5 gives w = 255.
    w = static_cast<int>(o * 510.0f + 0.5f);
    key = static_cast<uint16_t>(w);
  }

  const bool same_base = image && cached_path && *cached_path == mask.texture_path &&
                         cached_generation == mask.generation && cached_with_snapshot == with_snapshot &&
                         (!with_snapshot || cached_snapshot_serial == snapshot_serial);
  if (same_base) {
    if (key == table_key) return;
  } else {
    auto values = mask.export_alpha_mask();
    if (!values) {
      image.reset();
      return;
    }
    const uint32_t mw = values->width, mh = values->height;
    if (with_snapshot) {
      const uint32_t W = snapshot_width, H = snapshot_height;
      mask_values.assign(uint64_t{W} * H, 0);
      for (uint32_t y = 0; y < H; ++y) {
        // Nearest-neighbour resampling: a 100-wide mask on a 400-wide snapshot reads column 25 for
        // x = 100; indexes past the alpha data give 0.
        const uint64_t row = uint64_t{y} * mh / H * mw;
        for (uint32_t x = 0; x < W; ++x) {
          const uint64_t idx = uint64_t{x} * mw / W + row;
          mask_values[uint64_t{y} * W + x] = idx < values->alpha.size() ? values->alpha[idx] : 0;
        }
      }
      Image img;
      img.width = W;
      img.height = H;
      img.format = PixelFormat::Rgba8;
      img.pixels.assign(snapshot_rgba->begin(), snapshot_rgba->begin() + static_cast<ptrdiff_t>(uint64_t{W} * H * 4));
      image = std::move(img);
    } else {
      mask_values = std::move(values->alpha);
      image = Image::make(mw, mh, PixelFormat::Rgba8);
    }
    cached_path = mask.texture_path;
    cached_generation = mask.generation;
    cached_with_snapshot = with_snapshot;
    cached_snapshot_serial = with_snapshot ? snapshot_serial : 0;
  }

  uint8_t table[256];
  for (int k = 0; k < 256; ++k) {
    if (type == DissolveType::MaskFadeIn) {
      table[k] = k >= threshold ? 255 : 0;
    } else {
      // With w = 255 each mask value maps to itself; w = 0 makes every entry 0 and w = 510 every
      // entry 255.
      table[k] = static_cast<uint8_t>(std::clamp(k + w - 255, 0, 255));
    }
  }
  const uint64_t n = std::min<uint64_t>(image->pixel_count(), mask_values.size());
  uint8_t* px = image->pixels.data();
  for (uint64_t i = 0; i < n; ++i) px[4 * i + 3] = table[mask_values[i]];
  table_key = key;
  ++version;
}

}  // namespace zantho
