// Any bytes handed to the sound decoder as a game's sound file: it must fail
// cleanly or decode, never crash, with and without looping.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/libav/sound_decoder.hpp"
#include "audio/media_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  bool loop = size > 0 && (data[size - 1] & 1);
  auto d = zantho::platform::LibavSoundDecoder::open(std::make_unique<zantho::BytesMediaSource>(bytes), 48000);
  if (!d.ok()) return 0;
  (*d)->set_loop(loop);
  std::vector<float> buf(2 * 4096);
  // Bounded: a looping sound never ends by itself.
  for (int i = 0; i < 64; ++i) {
    auto r = (*d)->read(buf);
    if (!r.ok() || *r == 0) break;
  }
  return 0;
}
