// The text side of the motion manager: the per-frame reveal, the upload of text
// rasters into picture slots 4064..4095, and gaiji registration.
#include <algorithm>
#include <limits>

#include "base/perf.hpp"
#include "visual/visual_state.hpp"

namespace zantho {

// Advances the text reveal, uploads the raster of each slot not under fade-out, and returns the
// sync print waiters that completed this frame.
std::vector<uint32_t> MotionManager::update_text_reveal(int64_t delta_ms, int32_t default_speed,
                                                        const FontEnumerator& fonts, bool click) {
  {
    perf::Scope timing(14);
    // A negative delta reveals all text at once instead of ticking.
    if (delta_ms < 0) {
      text_manager.skip_all();
    } else {
      // Positive steps are clamped to the 32-bit range tick takes.
      const auto d = static_cast<uint32_t>(std::min<int64_t>(delta_ms, std::numeric_limits<uint32_t>::max()));
      text_manager.tick(d, default_speed, click);
    }
  }
  // The mask is taken after the tick, and slots under fade-out keep their current picture this
  // frame.
  const uint32_t mask = text_slots_with_active_fadeout();
  for (uint32_t slot = 0; slot < TextManager::kSlotCount; ++slot) {
    // A slot that fails to draw keeps its dirty flag and is tried again next frame.
    (void)text_upload_slot_unless_fading(slot, fonts, false, mask);
  }
  return text_manager.collect_completed_sync_print_waiters();
}

Status MotionManager::text_upload_slot_unless_fading(uint32_t slot, const FontEnumerator& fonts, bool force,
                                                     uint32_t mask) {
  // Out-of-range and fading slots return ok without rasterizing.
  if (slot >= TextManager::kSlotCount || slot >= text_manager.items.size() || ((mask >> slot) & 1u)) {
    return ok_status();
  }
  auto raster = [&] {
    perf::Scope timing(15);
    return text_manager.rasterize_slot_if_needed(slot, fonts, gaiji_manager, force);
  }();
  if (!raster) return std::move(raster).error();
  // Text slot n maps to picture slot kTextGraphBase + n.
  const auto g = static_cast<uint16_t>(kTextGraphBase + slot);
  GraphBuff& graph = graphs[g];

  if (std::holds_alternative<TextSlotRasterUnchanged>(*raster)) return ok_status();
  if (std::holds_alternative<TextSlotRasterClear>(*raster)) {
    // Clearing frees only a slot that holds something; its id goes to released_graph_ids and the
    // prims using it are refreshed.
    if (graph.texture_ready || graph.image) {
      graph.unload();
      released_graph_ids.push_back(g);
      refresh_prims(g);
    }
    return ok_status();
  }

  const auto& image = std::get<TextSlotRasterImage>(*raster);
  // A size change queues the old texture for release before the new pixels load.
  if (graph.texture_ready && (graph.width != image.raster_width || graph.height != image.raster_height)) {
    released_graph_ids.push_back(g);
  }
  const TextItem& item = text_manager.items[slot];
  // An unloaded item or an empty buffer leaves the slot as it is, with ok.
  if (!item.loaded || item.pixel_buffer.empty()) return ok_status();
  // Negative sizes and crops clamp to zero before the unsigned conversion.
  const auto slot_w = static_cast<uint32_t>(std::max(image.slot_width, 0));
  const auto slot_h = static_cast<uint32_t>(std::max(image.slot_height, 0));
  const auto crop_x = static_cast<uint32_t>(std::max(image.crop_x, 0));
  const auto crop_y = static_cast<uint32_t>(std::max(image.crop_y, 0));
  if (image.complete) {
    // A finished raster moves into the picture slot without a copy.
    std::vector<uint8_t> pixels = text_manager.take_raster_pixels(slot, image);
    ZANTHO_CHECK(graph.load_from_owned_rgba(std::move(pixels), image.raster_width, image.raster_height, slot_w,
                                            slot_h, crop_x, crop_y, image.scale));
  } else {
    // An unfinished raster is loaded from the item's pixel buffer, which the text manager keeps.
    ZANTHO_CHECK(graph.load_text_from_buff_ref_with_display_size(item.pixel_buffer, image.raster_width,
                                                                 image.raster_height, slot_w, slot_h, crop_x,
                                                                 crop_y, image.scale));
  }
  refresh_prims(g);
  return ok_status();
}

// Builds the glyph first, so a load failure leaves gaiji_manager unchanged.
Status MotionManager::set_gaiji(std::string key, uint8_t size, std::string_view path, std::span<const uint8_t> bytes) {
  GraphBuff glyph;
  ZANTHO_CHECK(glyph.load_gaiji_fontface_glyph(path, bytes));
  gaiji_manager.set_gaiji(std::move(key), size, std::make_shared<GraphBuffGaiji>(std::move(glyph)));
  return ok_status();
}

}  // namespace zantho
