// Text cut to the room it has on screen: titles kept to one line with an ellipsis, and
// messages wrapped between words or after a path separator, never inside a file name.
// The width of a piece of text comes from the caller's font.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zantho::launcher {

using TextWidth = std::function<float(std::string_view)>;

// The text on one line: each run of line breaks, tabs and other control characters
// becomes one space.
std::string oneLine(std::string_view text);

// The text when it fits in `width`, else its longest start (whole characters, trailing
// spaces dropped) that fits with "…" after it; "…" alone when nothing else fits.
std::string fitWithEllipsis(std::string_view text, float width, const TextWidth& measure);

// Lines of at most `width`: broken at line breaks, after spaces (which are dropped at
// the break) and after '/'; a word wider than a whole line is broken between characters.
std::vector<std::string_view> wrapText(std::string_view text, float width, const TextWidth& measure);

}  // namespace zantho::launcher
