// Shift_JIS as the WHATWG Encoding Standard decodes and encodes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text_codec/text_codec.hpp"

namespace zantho::text_codec {

void decode_shift_jis(std::span<const uint8_t> bytes, Decoded& out);
// Appends the Shift_JIS bytes of one character; false, with nothing appended, when it has none.
bool append_shift_jis(char32_t cp, std::vector<uint8_t>& out);
// Characters outside Shift_JIS are written as "&#N;".
void encode_shift_jis(std::u32string_view text, std::vector<uint8_t>& out);

}  // namespace zantho::text_codec
