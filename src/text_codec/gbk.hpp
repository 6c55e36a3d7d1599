// GBK as the WHATWG Encoding Standard decodes and encodes it. The decoder is the
// gb18030 one, so four-byte sequences decode too; the encoder writes GBK only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text_codec/text_codec.hpp"

namespace zantho::text_codec {

void decode_gbk(std::span<const uint8_t> bytes, Decoded& out);
// Appends the GBK bytes of one character; false, with nothing appended, when it has none.
bool append_gbk(char32_t cp, std::vector<uint8_t>& out);
// Characters outside GBK are written as "&#N;".
void encode_gbk(std::u32string_view text, std::vector<uint8_t>& out);

}  // namespace zantho::text_codec
