// How plausible a decoded title looks, so that of several decodings of the same
// bytes the one that reads as text wins.
#pragma once

#include <cstdint>
#include <string_view>

namespace zantho::launcher {

// Over user-perceived characters (extended grapheme clusters) of UTF-8 text: ASCII
// letters and digits 2, ASCII white space (and CR LF) 0, other ASCII 1; otherwise per
// code point 3 for kana and unified ideographs, 1 for the rest; U+FFFD costs 10.
int64_t scoreText(std::string_view utf8);

}  // namespace zantho::launcher
