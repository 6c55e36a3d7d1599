// The markup tokenizer on any bytes under any modes: it must never fail, and laying the
// tokens out must stay within the slot's raster.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/markup.hpp"
#include "text/text_manager.hpp"

namespace {
const zantho::FontEnumerator& fonts() {
  static const zantho::FontEnumerator e = zantho::FontEnumerator::create().value();
  return e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t special = data[0], ruby = data[1], wait = data[2], flags = data[3];
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  const auto tokens = zantho::tokenize_content_text(text, special, ruby, wait);
  if (tokens != zantho::tokenize_content_text(text, special, ruby, wait)) std::abort();
  // Lay out short texts in a small slot, instant or revealed.
  if (text.size() <= 64) {
    zantho::TextManager tm;
    tm.set_text_buff(0, 64 + (flags & 63), 48);
    zantho::TextItem& it = tm.items[0];
    it.special_unit_mode = special;
    it.ruby_text_mode = ruby;
    it.wait_control_mode = wait;
    it.text_size1 = static_cast<uint8_t>(8 + (flags & 15));
    it.outline_size1 = flags >> 6;
    it.color1 = {255, 255, 255, 255};
    tm.set_text_speed(0, (flags & 16) ? 1 : 0);
    it.parse_content_text(text);
    const zantho::GaijiManager gaiji;
    (void)tm.rasterize_slot_if_needed(0, fonts(), gaiji, true);
    tm.tick(1000, 0, true);
    (void)tm.rasterize_slot_if_needed(0, fonts(), gaiji, false);
  }
  return 0;
}
