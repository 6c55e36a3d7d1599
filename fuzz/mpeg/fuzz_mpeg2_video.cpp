// Video elementary stream bytes, fed in chunks whose sizes the input chooses,
// then flushed; every picture is converted for display.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg/convert.hpp"
#include "mpeg/video/decoder.hpp"

using namespace zantho::mpeg2;

namespace {
void consume(const Expected<Frames, DecodeError>& r) {
  if (!r.ok()) return;
  for (const auto& f : r.value()) {
    std::vector<uint8_t> rgba(size_t(f->display_width) * f->display_height * 4);
    frame_to_rgba_bt601_limited(*f, rgba);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = size_t(data[0]) * 64 + 1;
  data += 1;
  size -= 1;
  Decoder dec;
  for (size_t i = 0; i < size; i += chunk) {
    size_t n = size - i < chunk ? size - i : chunk;
    consume(dec.decode_shared({data + i, n}, i == 0 ? std::optional<int64_t>(0) : std::nullopt));
  }
  consume(dec.flush_shared());
  return 0;
}
