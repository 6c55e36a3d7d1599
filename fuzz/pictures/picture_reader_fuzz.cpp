// Any bytes through the picture reader, every conversion and the slot loaders.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pictures/graph_buff.hpp"
#include "pictures/picture_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zantho::TextureType;
  const std::span<const uint8_t> bytes(data, size);
  auto tex = zantho::NvsgTexture::parse(bytes, {TextureType::Single24Bit, TextureType::Single32Bit,
                                                TextureType::Multi32Bit, TextureType::Single8Bit,
                                                TextureType::Single1Bit});
  if (tex.ok()) {
    // Touches at most the first four entries, then asks for the index one past the last, so the
    // out-of-range path runs too.
    for (uint32_t i = 0; i < tex->entries.size() && i < 4; ++i) {
      (void)tex->get_texture(i);
      (void)tex->texture_color_tone_32(i, 50, 150, 100);
    }
    (void)tex->get_texture(static_cast<uint32_t>(tex->entries.size()));
  }
  // The slot loaders get the same bytes whether or not the parse above succeeded.
  zantho::GraphBuff slot;
  if (slot.load_texture("fuzz", bytes).ok()) {
    slot.set_color_tone(30, 170, 100);
    // The hit test below runs after the CPU pixels are evicted, at the slot's centre (for a 5x3
    // slot, 2 and 1).
    slot.evict_cpu_pixels();
    (void)slot.hit_mask_bit(slot.width / 2, slot.height / 2);
  }
  (void)slot.load_mask("fuzz", bytes);
  (void)slot.export_alpha_mask();
  (void)slot.load_gaiji_fontface_glyph("fuzz", bytes);
  return 0;
}
