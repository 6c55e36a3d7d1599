// Game strings are outside input: every byte string must decode to well-formed
// UTF-8 in every encoding, and that text must encode and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "text_codec/text_codec.hpp"
#include "text_codec/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho;
  std::span<const uint8_t> bytes(data, size);
  for (Nls nls : {Nls::ShiftJIS, Nls::GBK, Nls::UTF8}) {
    auto decoded = text_codec::decode(nls, bytes);
    if (!text_codec::is_valid_utf8(decoded.text)) std::abort();
    auto encoded = text_codec::encode(nls, decoded.text);
    auto again = text_codec::decode(nls, encoded);
    if (!text_codec::is_valid_utf8(again.text)) std::abort();
  }
  return 0;
}
