/*
 * The four font files linked into the program are exposed as spans of bytes. Each span is built
 * from a pair of begin and end symbols with C linkage that are defined outside C++. The bytes are
 * read-only data that lasts as long as the program, so they fit Font::from_static, which keeps no
 * copy.
 */
#include "text/embedded_fonts.hpp"

extern "C" {
extern const uint8_t zantho_font_ms_gothic_begin[], zantho_font_ms_gothic_end[];
extern const uint8_t zantho_font_ms_mincho_begin[], zantho_font_ms_mincho_end[];
extern const uint8_t zantho_font_ms_pgothic_begin[], zantho_font_ms_pgothic_end[];
extern const uint8_t zantho_font_ms_pmincho_begin[], zantho_font_ms_pmincho_end[];
}

namespace zantho::embedded_fonts {
namespace {
std::span<const uint8_t> between(const uint8_t* begin, const uint8_t* end) {
  // The length is the pointer difference, which relies on end never coming before begin.
  return {begin, static_cast<size_t>(end - begin)};
}
}  // namespace

std::span<const uint8_t> ms_gothic() { return between(zantho_font_ms_gothic_begin, zantho_font_ms_gothic_end); }
std::span<const uint8_t> ms_mincho() { return between(zantho_font_ms_mincho_begin, zantho_font_ms_mincho_end); }
std::span<const uint8_t> ms_pgothic() { return between(zantho_font_ms_pgothic_begin, zantho_font_ms_pgothic_end); }
std::span<const uint8_t> ms_pmincho() { return between(zantho_font_ms_pmincho_begin, zantho_font_ms_pmincho_end); }

}  // namespace zantho::embedded_fonts
