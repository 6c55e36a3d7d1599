// The motion manager's per-frame work beyond the single containers: the main
// dissolve, parts timers and drawing, the fade-out test of text slots, and the
// motion dump for tracing.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/perf.hpp"
#include "visual/visual_state.hpp"
#include "base/trace.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {
// Log target for this file's warnings; tick_dissolve logs under trace::kTarget instead.
constexpr const char* kTarget = "zantho::visual::visual_state_frame";

using Pixels4 = uint32_t __attribute__((vector_size(16)));

// Copies a stored 32-bit entry (B, G, R, A) of w x h into an RGBA8 image at
// (dx, dy), clipped to the image: what converting the entry to an image and
// copying that would do, without the copy in between.
void blit_bgra_clipped(const std::vector<uint8_t>& entry, uint32_t w, uint32_t h, Image& dst, int32_t dx,
                       int32_t dy) {
  // Clip both spans to the image: with dx=-3, w=10 and dst.width=5, the columns run x0=0 to
  // x1=min(7,5)=5, and reading starts at source column x0-dx=3.
  const int64_t x0 = std::max<int64_t>(dx, 0), y0 = std::max<int64_t>(dy, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{dx} + w, dst.width);
  const int64_t y1 = std::min<int64_t>(int64_t{dy} + h, dst.height);
  for (int64_t y = y0; y < y1; ++y) {
    // Source row y-dy and column x0-dx, at four bytes per pixel; the source stride is w, the
    // destination stride is dst.width.
    const uint8_t* sp = entry.data() + ((y - dy) * int64_t{w} + (x0 - dx)) * 4;
    uint8_t* dp = dst.pixels.data() + (y * int64_t{dst.width} + x0) * 4;
    // Pixels as little-endian 32-bit words with B and R swapped, four at a time.
    const int64_t n = x1 - x0;
    int64_t x = 0;
    // Sixteen bytes per step; memcpy into the vector keeps unaligned rows legal.
    for (; x + 4 <= n; x += 4) {
      Pixels4 v;
      std::memcpy(&v, sp + x * 4, sizeof v);
      // Bytes B,G,R,A read little-endian form 0xAARRGGBB; this keeps G and A and swaps the low and
      // third bytes, giving 0xAABBGGRR, which is stored as R,G,B,A.
      v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      std::memcpy(dp + x * 4, &v, sizeof v);
    }
    // The last zero to three pixels of the row, with the same swap.
    for (; x < n; ++x) {
      uint32_t v;
      std::memcpy(&v, sp + x * 4, 4);
      v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
      std::memcpy(dp + x * 4, &v, 4);
    }
  }
}

}  // namespace

// Advances the main dissolve by the frame time; the log line appears only while motion tracing is
// on.
void MotionManager::tick_dissolve(uint32_t delta_ms) {
  if (trace::on(trace::kMotion)) ZLOG_INFO(trace::kTarget, "tick_dissolve: elapsed_ms={}", delta_ms);
  dissolve.tick(delta_ms);
}

void MotionManager::update_parts_motions(int64_t delta_ms, const GameFileReader& files) {
  // A zero step changes no timer, so nothing is ticked and nothing is redrawn.
  if (delta_ms == 0) return;
  // A negative delta becomes the largest step, UINT32_MAX; positive values are clamped there too,
  // so 5,000,000,000 gives 4,294,967,295.
  const uint32_t d = delta_ms < 0 ? std::numeric_limits<uint32_t>::max()
                                  : static_cast<uint32_t>(std::min<int64_t>(delta_ms, UINT32_MAX));
  std::vector<std::pair<uint8_t, uint8_t>> finished;
  // tick_motions reports each finished (parts_id, entry_id) pair; each one is drawn into its slot
  // below.
  parts_manager.tick_motions(d, finished);
  for (const auto& [parts_id, entry_id] : finished) {
    // A failed draw is only logged; the loop goes on, so other parts still get drawn.
    if (auto st = draw_parts_to_texture(parts_id, entry_id, files); !st.ok()) {
      ZLOG_WARN(kTarget, "update_parts_motions: failed to apply parts_id={} entry_id={}: {}", parts_id, entry_id,
                st.error().to_string());
    }
  }
}

// Overlays one picture entry of a part onto the picture slot named by the part's prim_id.
Status MotionManager::draw_parts_to_texture(uint8_t parts_id, uint32_t entry, const GameFileReader& files) {
  perf::Scope timing(26);
  if (perf::CLOCK.load() && logger::enabled(logger::Level::Info, "zantho::perf")) {
    ZLOG_INFO("zantho::perf", "[diag t={}us] {}", perf::CLOCK.load()(),
              fmt::format("parts select id={} entry={}", parts_id, entry));
  }
  // Unknown parts, unloaded items, out-of-range entries and unready slots all return ok without
  // drawing, so the caller logs nothing for them.
  if (parts_id >= parts_manager.items.size()) return ok_status();
  const PartsItem& item = parts_manager.items[parts_id];
  if (!item.loaded || entry >= item.picture.entry_count) return ok_status();
  const int32_t g = item.prim_id;
  if (g < 0 || g >= kGraphCount || !graphs[static_cast<size_t>(g)].texture_ready) return ok_status();
  GraphBuff& slot = graphs[static_cast<size_t>(g)];
  // The slot's pixels must be in memory before they are overwritten; a load failure is returned.
  ZANTHO_CHECK(slot.ensure_cpu_pixels(files));
  // The entry is placed at the picture's offset, read as signed.
  const int32_t ox = static_cast<int16_t>(item.picture.offset_x);
  const int32_t oy = static_cast<int16_t>(item.picture.offset_y);
  // The far edge must fit in the slot: width 640, ox 600 and a 100-wide picture give 700, so the
  // draw is skipped. A negative offset passes here and is clipped when copying.
  if (int64_t{slot.width} < int64_t{ox} + item.picture.width || int64_t{slot.height} < int64_t{oy} + item.picture.height) {
    return ok_status();
  }
  const TextureType type = item.picture.texture_type;
  const bool bgra = type == TextureType::Single32Bit || type == TextureType::Multi32Bit;
  // Fast path: a 32-bit entry blitted straight into an RGBA8 slot, used only when both buffers
  // hold at least width*height*4 bytes.
  if (bgra && entry < item.picture.entries.size() && slot.image && slot.image->format == PixelFormat::Rgba8 &&
      slot.image->pixels.size() >= uint64_t{slot.image->width} * slot.image->height * 4 &&
      item.picture.entries[entry].size() >= uint64_t{item.picture.width} * item.picture.height * 4) {
    blit_bgra_clipped(item.picture.entries[entry], item.picture.width, item.picture.height, *slot.image, ox, oy);
    slot.pristine = false;
    slot.pixels_modified = true;
    // The generation bump tells users of the slot that its pixels changed.
    ++slot.generation;
    return ok_status();
  }
  // Other formats are decoded to an image first; a decode failure leaves the slot untouched and
  // still returns ok.
  auto image = item.picture.get_texture(entry);
  if (!image.ok()) return ok_status();
  // The copy result is ignored, and the flags and generation advance even when the slot has no
  // image.
  if (slot.image) {
    (void)copy_rect_clipped(*image, 0, 0, item.picture.width, item.picture.height, *slot.image, ox, oy);
  }
  slot.pristine = false;
  slot.pixels_modified = true;
  ++slot.generation;
  return ok_status();
}

// Builds a mask with bit n set when a text prim with text_index n, or any of its ancestors, has a
// running fade-out.
uint32_t MotionManager::text_slots_with_active_fadeout() const {
  const std::vector<int16_t> fading = alpha_motions.running_fadeout_prims();
  if (fading.empty()) return 0;
  // Flags indexed by prim id, so each step of the ancestor walk is a single lookup.
  std::vector<bool> in_fade(kPrimCount, false);
  for (int16_t id : fading) in_fade[static_cast<size_t>(id)] = true;
  uint32_t mask = 0;
  // Prim 0 is never tested as a start.
  for (int16_t i = 1; i < kPrimCount; ++i) {
    const Prim& p = prim_manager.get_prim_immutable(i);
    // Only text prims whose index fits a 32-bit mask (0..31) count.
    if (p.typ != PrimType::PrimTypeText || p.text_index < 0 || p.text_index > 31) continue;
    const uint32_t bit = 1u << p.text_index;
    // A slot already marked needs no further walks.
    if (mask & bit) continue;
    int16_t cur = i;
    // Walks up through the parents, at most kPrimCount steps, stopping at an invalid id. Example:
    // text prim 7 with index 2 whose parent 3 is fading sets bit 2, a mask of 4.
    for (int steps = 0; steps < kPrimCount && prim_id_valid(cur); ++steps) {
      if (in_fade[static_cast<size_t>(cur)]) {
        mask |= bit;
        break;
      }
      cur = prim_manager.get_prim_immutable(cur).parent;
    }
  }
  return mask;
}

std::string MotionManager::debug_dump_motion_state(uint64_t max_entries) const {
  std::string out;
  out += fmt::format("Dissolve: type={} elapsed_ms={} dur_ms={} alpha={:.3f} color_id={}\n",
                     dissolve_type_name(dissolve.dissolve_type), dissolve.elapsed_ms, dissolve.dur_ms, dissolve.alpha,
                     dissolve.color_id);
  // dissolve2 exposes no elapsed or duration here, so they print as '?'.
  out += fmt::format("Dissolve2: mode={} elapsed_ms=? dur_ms=? alpha={:.3f} color_id={} transitioning={}\n",
                     dissolve2.mode, dissolve2.alpha, dissolve2.color_id, dissolve2.transitioning());
  out += fmt::format("Running counts: alpha={} move={} rot={} scale={} z={} anim={} snow={}\n",
                     alpha_motions.running_count(), move_motions.running_count(), rotation_motions.running_count(),
                     scale_motions.running_count(), z_motions.running_count(), sprite_anims.running_count(),
                     snow_motions.enabled_count());
  out += v3d_motion.debug_dump();
  out += alpha_motions.debug_dump(max_entries);
  out += move_motions.debug_dump(max_entries);
  out += rotation_motions.debug_dump(max_entries);
  out += scale_motions.debug_dump(max_entries);
  out += z_motions.debug_dump(max_entries);
  out += sprite_anims.debug_dump(max_entries);
  // The snow dump always lists two entries, whatever max_entries is.
  out += snow_motions.debug_dump(2);
  return out;
}

}  // namespace zantho
