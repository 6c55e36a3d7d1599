// The font data linked into the program (see embedded_fonts.S).
#pragma once

#include <cstdint>
#include <span>

namespace zantho::embedded_fonts {

std::span<const uint8_t> ms_gothic();
std::span<const uint8_t> ms_mincho();
std::span<const uint8_t> ms_pgothic();
std::span<const uint8_t> ms_pmincho();

}  // namespace zantho::embedded_fonts
