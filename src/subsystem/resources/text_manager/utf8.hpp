// Small UTF-8 helpers for the text slots: scalar values in, scalar values out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantho::utf8 {

// Malformed sequences decode as U+FFFD, one per bad byte.
std::u32string decode(std::string_view text);
void append(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

}  // namespace zantho::utf8
